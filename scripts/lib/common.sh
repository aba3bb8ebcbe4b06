# Shared set-up for the project's scripts: Debian packages, third-party
# sources built for the Windows targets, and the CMake builds.
# Sourced, never run; every step skips what is already in place.

set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
CACHE="$ROOT/.cache"
SRC_CACHE="$CACHE/src"
export ROOT CACHE

log() { printf '==> %s\n' "$*" >&2; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

PACKAGES=(
    cmake ninja-build dpkg-dev python3
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
    juce-modules-source libz-mingw-w64-dev googletest
    wine wine64 xvfb xdotool x11-utils imagemagick fonts-wqy-microhei
    liblnk-utils 7zip osslsigncode openssl procps
    libengine-pkcs11-openssl softhsm2 gnutls-bin   # signing with a token; SoftHSM2 is the tests' token
    python3-yaml python3-jsonschema                # the winget manifest and its check
    python3-pefile                                 # reading the release checks' executables
    clang libclang-rt-14-dev llvm-14
    clang-format                                   # scripts/check-format
)

require_root() {
    [ "$(id -u)" = 0 ] || die "run as root: packages are installed with apt-get"
}

missing_packages() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
    done
}

# The package lists are refreshed once per script run, also from subshells.
APT_STAMP="$(mktemp -u /tmp/plovix-apt-updated.XXXXXX)"
apt_update_once() {
    [ -f "$APT_STAMP" ] && return
    log "apt-get update"
    apt-get update -qq >/dev/null
    touch "$APT_STAMP"
}

# install_packages [package...]: those missing of the given ones, else of PACKAGES.
install_packages() {
    local wanted=("$@") missing
    [ $# -gt 0 ] || wanted=("${PACKAGES[@]}")
    missing=$(missing_packages "${wanted[@]}")
    [ -z "$missing" ] && return
    require_root
    apt_update_once
    log "installing: $(echo $missing)"
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
}

enable_deb_src() {
    local list=/etc/apt/sources.list.d/plovix-deb-src.sources
    local oldstyle=/etc/apt/sources.list.d/plovix-deb-src.list
    [ -f "$list" ] || [ -f "$oldstyle" ] && return
    grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && return
    grep -rqs '^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/ && return
    require_root
    log "adding deb-src entries"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$list"
    elif grep -qs '^deb ' /etc/apt/sources.list; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$oldstyle"
    else
        die "no Debian package sources found to add deb-src entries to"
    fi
    rm -f "$APT_STAMP"
}

# fetch_source <source package> -> prints the unpacked folder
fetch_source() {
    local pkg="$1" dir
    mkdir -p "$SRC_CACHE"
    dir=$(find "$SRC_CACHE" -maxdepth 1 -type d -name "$pkg-*" | sort | tail -n1)
    if [ -z "$dir" ]; then
        enable_deb_src
        apt_update_once
        log "fetching source package $pkg"
        # A mirror may list a version it no longer serves: try each listed one.
        local version
        for version in $(apt-cache showsrc "$pkg" | awk '/^Version:/ {print $2}'); do
            (cd "$SRC_CACHE" && apt-get source -qq "$pkg=$version" >/dev/null 2>&1) && break
        done
        dir=$(find "$SRC_CACHE" -maxdepth 1 -type d -name "$pkg-*" | sort | tail -n1)
    fi
    [ -n "$dir" ] || die "source package $pkg could not be unpacked"
    echo "$dir"
}

triplet_of() {
    case "$1" in
        x86) echo i686-w64-mingw32 ;;
        x64) echo x86_64-w64-mingw32 ;;
        *) die "unknown architecture '$1' (x86 or x64)" ;;
    esac
}

# The fixed date of reproducible builds, kept once in CMakeLists.txt.
source_date_epoch() {
    sed -n 's/^set(PLOVIX_SOURCE_DATE_EPOCH \([0-9]*\)).*/\1/p' "$ROOT/CMakeLists.txt"
}

# libpng and libjpeg-turbo as static libraries for one target, into .cache/<arch>.
# libjpeg-turbo writes its build date into its version string, which reaches
# the installer: the fixed date instead keeps builds of different days alike.
build_image_libs() {
    local arch="$1" triplet prefix toolchain src
    local -x SOURCE_DATE_EPOCH
    SOURCE_DATE_EPOCH=$(source_date_epoch)
    [ -n "$SOURCE_DATE_EPOCH" ] || die "PLOVIX_SOURCE_DATE_EPOCH not found in CMakeLists.txt"
    triplet=$(triplet_of "$arch")
    prefix="$CACHE/$arch"
    toolchain="$ROOT/cmake/toolchain-$arch.cmake"
    if [ ! -f "$prefix/lib/libjpeg.a" ]; then
        src=$(fetch_source libjpeg-turbo)
        log "building libjpeg-turbo for $arch"
        rm -rf "$CACHE/build-jpeg-$arch"
        cmake -S "$src" -B "$CACHE/build-jpeg-$arch" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
            -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DENABLE_SHARED=OFF >/dev/null
        cmake --build "$CACHE/build-jpeg-$arch" --target install >/dev/null
        # JUCE's loader wants the internal header, and mingw's rpcndr.h already
        # defines boolean, which would make jconfig.h skip the typedef JUCE uses.
        cp "$src/jpegint.h" "$prefix/include/"
        sed -i 's/^#ifndef __RPCNDR_H__.*$/#if 1  \/* JUCE names jpeglib'"'"'s own boolean *\//' "$prefix/include/jconfig.h"
        grep -q '^#if 1  /\* JUCE' "$prefix/include/jconfig.h" || die "jconfig.h: boolean guard not found"
    fi
    if [ ! -f "$prefix/lib/libpng16.a" ]; then
        src=$(fetch_source libpng1.6)
        log "building libpng for $arch"
        rm -rf "$CACHE/build-png-$arch"
        cmake -S "$src" -B "$CACHE/build-png-$arch" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
            -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_TOOLS=OFF \
            -DZLIB_INCLUDE_DIR=/usr/"$triplet"/include -DZLIB_LIBRARY=/usr/"$triplet"/lib/libz.a >/dev/null
        cmake --build "$CACHE/build-png-$arch" --target install >/dev/null
    fi
}

# The LZMA SDK's C sources from Debian's 7zip source package.
prepare_lzma_sdk() {
    local src
    [ -f "$CACHE/lzma/C/7zDec.c" ] && return
    src=$(fetch_source 7zip)
    log "taking the LZMA SDK C sources from $(basename "$src")"
    rm -rf "$CACHE/lzma"
    mkdir -p "$CACHE/lzma"
    cp -r "$src/C" "$CACHE/lzma/C"
}

# The JUCE modules we build, copied from Debian's juce-modules-source so that
# one 32-bit MinGW fault can be mended: JUCE assumes that 32-bit MinGW lacks
# __uuidof, but mingw-w64 has it for both targets, and JUCE's stand-in cannot
# take the expressions that IID_PPV_ARGS hands it.
JUCE_MODULES=(juce_core juce_events juce_graphics juce_data_structures juce_gui_basics)
prepare_juce_modules() {
    local dir="$CACHE/juce/modules" header stamp="$CACHE/juce/.prepared-7.0.5"
    [ -f "$stamp" ] && return
    log "copying JUCE modules into the cache"
    rm -rf "$CACHE/juce"
    mkdir -p "$dir"
    local m
    for m in "${JUCE_MODULES[@]}"; do
        cp -r "/usr/share/juce/modules/$m" "$dir/"
    done
    header="$dir/juce_core/native/juce_win32_ComSmartPtr.h"
    grep -q '^#if (JUCE_MINGW && JUCE_32BIT) || ' "$header" || die "JUCE's __uuidof check not found in $header"
    sed -i 's/^#if (JUCE_MINGW && JUCE_32BIT) || /#if /' "$header"
    touch "$stamp"
}

setup_all() {
    install_packages
    prepare_juce_modules
    prepare_lzma_sdk
    build_image_libs x86
    build_image_libs x64
}

build_arch() {
    local arch="$1" dir="$ROOT/build/$1"
    if [ ! -f "$dir/build.ninja" ]; then
        log "configuring $arch"
        cmake --preset "$arch" >/dev/null
    fi
    log "building $arch"
    cmake --build "$dir" -j "$(nproc)"
}

# Signing, shared by scripts/build and scripts/make-installer: Authenticode
# with SHA-256 by osslsigncode, with a key file or with a key that stays in a
# PKCS#11 token (through OpenSSL's pkcs11 engine, which loads the module).
# parse_signing [--sign-key <pem> | --sign-pkcs11-module <module> --sign-key-uri <pkcs11 URI>
#                [--sign-pin-file <file>]] --sign-cert <pem> [--timestamp-url <url>]
# checks the options and keeps them. The token's PIN comes from the file or
# from PLOVIX_SIGN_PIN, and reaches osslsigncode only through that file or
# its standard input: never a command line, which other users can read.
SIGN_KEY="" SIGN_CERT="" SIGN_TIMESTAMP_URL="" SIGN_PKCS11_MODULE="" SIGN_KEY_URI="" SIGN_PIN_FILE="" SIGN_PIN=""
parse_signing() {
    while [ $# -gt 0 ]; do
        case "$1" in
            --sign-key) SIGN_KEY="$(realpath -m "$2")" ;;
            --sign-cert) SIGN_CERT="$(realpath -m "$2")" ;;
            --timestamp-url) SIGN_TIMESTAMP_URL="$2" ;;
            --sign-pkcs11-module) SIGN_PKCS11_MODULE="$(realpath -m "$2")" ;;
            --sign-key-uri) SIGN_KEY_URI="$2" ;;
            --sign-pin-file) SIGN_PIN_FILE="$(realpath -m "$2")" ;;
            *) die "unknown option '$1'" ;;
        esac
        shift 2
    done
    [ -z "$SIGN_KEY$SIGN_CERT$SIGN_TIMESTAMP_URL$SIGN_PKCS11_MODULE$SIGN_KEY_URI$SIGN_PIN_FILE" ] && return
    if [ -n "$SIGN_PKCS11_MODULE$SIGN_KEY_URI$SIGN_PIN_FILE" ]; then
        [ -z "$SIGN_KEY" ] || die "sign with --sign-key or with a token (--sign-pkcs11-module), not both"
        [ -n "$SIGN_PKCS11_MODULE" ] && [ -n "$SIGN_KEY_URI" ] && [ -n "$SIGN_CERT" ] \
            || die "signing with a token needs --sign-pkcs11-module, --sign-key-uri and --sign-cert"
        [ -f "$SIGN_PKCS11_MODULE" ] || die "no such PKCS#11 module: $SIGN_PKCS11_MODULE"
        [[ "$SIGN_KEY_URI" == pkcs11:* ]] || die "--sign-key-uri takes a PKCS#11 URI (pkcs11:token=...;object=...)"
        if [ -n "$SIGN_PIN_FILE" ]; then
            [ -z "${PLOVIX_SIGN_PIN:-}" ] || die "the token's PIN is given twice: --sign-pin-file and PLOVIX_SIGN_PIN"
            [ -f "$SIGN_PIN_FILE" ] || die "no such PIN file: $SIGN_PIN_FILE"
        else
            [ -n "${PLOVIX_SIGN_PIN:-}" ] || die "the token's PIN: --sign-pin-file <file> or the environment variable PLOVIX_SIGN_PIN"
            # Kept unexported: the build's programs need not see it.
            SIGN_PIN="$PLOVIX_SIGN_PIN"
            unset PLOVIX_SIGN_PIN
        fi
    else
        [ -n "$SIGN_KEY" ] && [ -n "$SIGN_CERT" ] || die "signing needs both --sign-key and --sign-cert"
        [ -f "$SIGN_KEY" ] || die "no such key: $SIGN_KEY"
    fi
    [ -f "$SIGN_CERT" ] || die "no such certificate: $SIGN_CERT"
}

signing_requested() {
    [ -n "$SIGN_KEY$SIGN_KEY_URI" ]
}

# signing_way: how the key is held, for the log (never the PIN or the key).
signing_way() {
    if [ -n "$SIGN_KEY_URI" ]; then echo "with the key in the PKCS#11 token"; else echo "with the key file"; fi
}

# sign_installer <unsigned.exe> <signed.exe>: Authenticode with SHA-256, a
# time-stamp from the RFC 3161 server when one was named.
sign_installer() {
    local signed="$2.signing" status=0
    local args=(sign -h sha256 -certs "$SIGN_CERT")
    [ -n "$SIGN_TIMESTAMP_URL" ] && args+=(-ts "$SIGN_TIMESTAMP_URL")
    rm -f "$signed"
    if [ -z "$SIGN_KEY_URI" ]; then
        osslsigncode "${args[@]}" -key "$SIGN_KEY" -in "$1" -out "$signed" >/dev/null || status=$?
    else
        args+=(-pkcs11module "$SIGN_PKCS11_MODULE" -key "$SIGN_KEY_URI" -in "$1" -out "$signed")
        if [ -n "$SIGN_PIN_FILE" ]; then
            osslsigncode "${args[@]}" -readpass "$SIGN_PIN_FILE" >/dev/null || status=$?
        else
            # printf is the shell's own: the PIN is in no process's arguments.
            printf '%s' "$SIGN_PIN" | osslsigncode "${args[@]}" -readpass - >/dev/null || status=$?
        fi
    fi
    [ "$status" = 0 ] || { rm -f "$signed"; die "osslsigncode could not sign $1"; }
    mv -f "$signed" "$2"
}
