#!/usr/bin/env bash
# Signing with a throw-away CA and code-signing certificate, made here with
# openssl in a scratch folder that is removed at the end (nothing of them is
# printed): scripts/make-installer signs an installer that osslsigncode
# verifies against that CA, and not against another; one byte changed inside
# the embedded package breaks the signature; removing the signature gives the
# unsigned installer back byte for byte (how a shipped installer is compared
# with its source); a time-stamp URL reaches osslsigncode; scripts/build signs
# the installer with the built-in sample.
# The same with a key made in a PKCS#11 token (SoftHSM2, in the scratch
# folder) that it cannot leave, certified by the same CA: make-installer and
# scripts/build sign through the token with the PIN from a file or from
# PLOVIX_SIGN_PIN, the signature verifies and breaks with one byte changed; a
# wrong or missing PIN fails, saying so; the PIN appears in no output, log or
# command line of osslsigncode (a stand-in on PATH records its arguments).
set -euo pipefail
source "$(dirname "$0")/checks.sh"

keys="$work/keys"
mkdir -m 700 "$keys"

# make_ca <name>: a self-signed CA, <name>-ca.pem with its key.
make_ca() {
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Plovix test $1 CA" \
        -keyout "$keys/$1-ca.key" -out "$keys/$1-ca.pem" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
        >/dev/null 2>&1
}
(
    umask 077
    make_ca test
    make_ca other
    openssl req -newkey rsa:2048 -nodes -subj "/CN=Plovix test signer" \
        -keyout "$keys/signer.key" -out "$keys/signer.csr" >/dev/null 2>&1
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
        > "$keys/signer.ext"
    openssl x509 -req -days 2 -in "$keys/signer.csr" -CA "$keys/test-ca.pem" -CAkey "$keys/test-ca.key" \
        -CAcreateserial -extfile "$keys/signer.ext" -out "$keys/signer.pem" >/dev/null 2>&1
) || { echo "FAIL: openssl could not make the test certificates"; exit 1; }
sign=(--sign-key "$keys/signer.key" --sign-cert "$keys/signer.pem")

# verify <exe> <ca>: osslsigncode's verdict, its output kept in the scratch folder.
verify() {
    osslsigncode verify -CAfile "$2" -in "$1" >"$work/verify.log" 2>&1
}

mkdir -p "$work/package/0.1.7"
printf 'launcher\n' > "$work/package/pvlauncher.exe"
printf 'uninstaller\n' > "$work/package/uninstall.exe"
head -c 100000 /dev/urandom > "$work/package/0.1.7/data.bin"

make_installer() {
    bash "$root/scripts/make-installer" --arch x64 --package "$work/package" "$@" >"$work/make.log" 2>&1
}

if make_installer --out "$work/signed.exe" "${sign[@]}"; then
    verify "$work/signed.exe" "$keys/test-ca.pem" && pass "the installer verifies against its CA" \
        || fail "the signed installer does not verify: $(tail -n 3 "$work/verify.log")"
    ! verify "$work/signed.exe" "$keys/other-ca.pem" && pass "it does not verify against another CA" \
        || fail "the installer verifies against a CA that did not issue its certificate"
    verify "$work/signed.exe" "$keys/test-ca.pem" || true
    grep -q '^Message digest algorithm *: SHA256' "$work/verify.log" && pass "the digest is SHA-256" \
        || fail "the digest is not SHA-256"

    # One byte in the middle of the embedded package, found as the header
    # checks find it (Debian's Python, which has python3-pefile).
    /usr/bin/python3 - "$work/signed.exe" "$work/tampered.exe" "$here" <<'PYTHON'
import sys
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[3])
import pe_checks
data = bytearray(open(sys.argv[1], "rb").read())
offset, size = pe_checks.resource_offset(pe_checks.load(data), *pe_checks.PACKAGE)
data[offset + size // 2] ^= 0x01
open(sys.argv[2], "wb").write(data)
PYTHON
    ! verify "$work/tampered.exe" "$keys/test-ca.pem" && pass "one byte changed in the package breaks the signature" \
        || fail "the installer still verifies with a byte of its package changed"

    osslsigncode remove-signature -in "$work/signed.exe" -out "$work/unsigned.exe" >/dev/null 2>&1
    cmp -s "$work/unsigned.exe" "$root/build/x64/app/installer_custom.exe" \
        && pass "without its signature it is the unsigned build, byte for byte" \
        || fail "removing the signature does not give back the unsigned build: $(cmp "$work/unsigned.exe" "$root/build/x64/app/installer_custom.exe" 2>&1 | head -n1)"
else
    fail "make-installer could not sign: $(tail -n 3 "$work/make.log")"
fi

# A time-stamp server that cannot be reached: signing must fail, so the URL
# was handed on (no network is used).
if make_installer --out "$work/stamped.exe" "${sign[@]}" --timestamp-url http://127.0.0.1:9/; then
    fail "signing with an unreachable time-stamp server succeeded: the URL was not passed on"
else
    grep -q 'osslsigncode could not sign' "$work/make.log" && pass "the time-stamp URL reaches osslsigncode" \
        || fail "make-installer failed for another reason: $(tail -n 3 "$work/make.log")"
fi
[ ! -e "$work/stamped.exe" ] || fail "a failed signing left $work/stamped.exe"

if make_installer --out "$work/half.exe" --sign-key "$keys/signer.key"; then
    fail "a key without a certificate was accepted"
else
    grep -q 'signing needs both --sign-key and --sign-cert' "$work/make.log" && pass "a key alone is refused" \
        || fail "a key alone fails for another reason: $(tail -n 3 "$work/make.log")"
fi

if bash "$root/scripts/build" --arch x64 "${sign[@]}" >"$work/build.log" 2>&1; then
    verify "$root/build/x64/signed/installer.exe" "$keys/test-ca.pem" \
        && pass "scripts/build signs the installer with the built-in sample" \
        || fail "build/x64/signed/installer.exe does not verify: $(tail -n 3 "$work/verify.log")"
else
    fail "scripts/build could not sign: $(tail -n 3 "$work/build.log")"
fi

# --- a key in a token ---
module=/usr/lib/softhsm/libsofthsm2.so
export SOFTHSM2_CONF="$work/softhsm2.conf"
mkdir -m 700 "$work/tokens"
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$work/tokens" > "$SOFTHSM2_CONF"
pin="pin-$RANDOM$RANDOM"
(umask 077; printf '%s\n' "$pin" > "$keys/pin")
token_ready=0
if softhsm2-util --init-token --free --label plovix-test --pin "$pin" --so-pin "so-$RANDOM$RANDOM" >/dev/null 2>&1 \
    && GNUTLS_PIN="$pin" p11tool --provider "$module" --login --generate-privkey=rsa --bits=2048 --label=signer \
        --id=01 "pkcs11:token=plovix-test" >/dev/null 2>&1 \
    && GNUTLS_PIN="$pin" p11tool --provider "$module" --login --export-pubkey "pkcs11:token=plovix-test;object=signer" \
        --outfile "$keys/token-signer.pub" >/dev/null 2>&1 \
    && openssl x509 -new -force_pubkey "$keys/token-signer.pub" -subj "/CN=Plovix test token signer" -days 2 \
        -CA "$keys/test-ca.pem" -CAkey "$keys/test-ca.key" -extfile "$keys/signer.ext" \
        -out "$keys/token-signer.pem" >/dev/null 2>&1; then
    token_ready=1
    GNUTLS_PIN="$pin" p11tool --provider "$module" --login --list-all-privkeys "pkcs11:token=plovix-test" \
        > "$work/token-keys.txt" 2>&1 || true
    grep -q 'CKA_NEVER_EXTRACTABLE' "$work/token-keys.txt" && grep -q 'CKA_SENSITIVE' "$work/token-keys.txt" \
        && pass "the key was made in the token, which never lets it out" \
        || fail "the token's key may leave it: $(grep Flags "$work/token-keys.txt")"
else
    fail "SoftHSM2 could not make a token with a certified key"
fi

# osslsigncode as make-installer calls it, its arguments recorded.
mkdir "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s"\nexec /usr/bin/osslsigncode "$@"\n' "$work/osslsigncode-arguments" \
    > "$work/bin/osslsigncode"
chmod +x "$work/bin/osslsigncode"
token=(--sign-pkcs11-module "$module" --sign-key-uri "pkcs11:token=plovix-test;object=signer;type=private"
       --sign-cert "$keys/token-signer.pem")

# token_sign <name> [make-installer arguments...]: with the token, logged to token-<name>.log.
token_sign() {
    local name="$1"
    shift
    PATH="$work/bin:$PATH" bash "$root/scripts/make-installer" --arch x64 --package "$work/package" \
        --out "$work/token-$name.exe" "${token[@]}" "$@" >"$work/token-$name.log" 2>&1
}

if [ "$token_ready" = 1 ]; then
    for way in file environment; do
        if [ "$way" = file ]; then
            token_sign "$way" --sign-pin-file "$keys/pin" && signed=1 || signed=0
        else
            PLOVIX_SIGN_PIN="$pin" token_sign "$way" && signed=1 || signed=0
        fi
        if [ "$signed" = 0 ]; then
            fail "make-installer could not sign through the token (PIN from the $way): $(tail -n 3 "$work/token-$way.log")"
            continue
        fi
        verify "$work/token-$way.exe" "$keys/test-ca.pem" \
            && pass "signed through the token, the PIN from the $way, it verifies against the CA" \
            || fail "the token-signed installer (PIN from the $way) does not verify: $(tail -n 3 "$work/verify.log")"
    done
    if [ -f "$work/token-file.exe" ]; then
        ! verify "$work/token-file.exe" "$keys/other-ca.pem" && pass "the token's signature does not verify against another CA" \
            || fail "the token's signature verifies against a CA that did not issue its certificate"
        python3 -c 'import sys; d = bytearray(open(sys.argv[1], "rb").read()); d[len(d) // 2] ^= 1; open(sys.argv[2], "wb").write(d)' \
            "$work/token-file.exe" "$work/token-flipped.exe"
        ! verify "$work/token-flipped.exe" "$keys/test-ca.pem" && pass "one flipped byte breaks the token's signature" \
            || fail "the token-signed installer still verifies with a byte flipped"
    fi

    printf 'not-the-pin\n' > "$keys/wrong-pin"
    # (case, arguments, PLOVIX_SIGN_PIN or "", words of the refusal)
    while IFS='|' read -r case args env_pin words; do
        read -r -a extra <<< "${args//KEYS/$keys}"
        if [ -n "$env_pin" ]; then
            PLOVIX_SIGN_PIN="$env_pin" token_sign refused "${extra[@]}" || true
        else
            token_sign refused "${extra[@]}" || true
        fi
        if [ -e "$work/token-refused.exe" ]; then
            fail "$case: an installer was written"
            rm -f "$work/token-refused.exe"
        elif grep -qF "$words" "$work/token-refused.log"; then
            pass "$case: refused, saying so"
        else
            fail "$case: not refused as expected: $(tail -n 3 "$work/token-refused.log")"
        fi
        cat "$work/token-refused.log" >> "$work/token-refusals.log"
    done <<CASES
a wrong PIN|--sign-pin-file KEYS/wrong-pin||osslsigncode could not sign
no PIN|||the token's PIN: --sign-pin-file <file> or the environment variable PLOVIX_SIGN_PIN
the PIN twice|--sign-pin-file KEYS/pin|$pin|the token's PIN is given twice
a key file and a token|--sign-key KEYS/signer.key||sign with --sign-key or with a token
CASES

    if PATH="$work/bin:$PATH" bash "$root/scripts/build" --arch x64 "${token[@]}" --sign-pin-file "$keys/pin" \
        >"$work/token-build.log" 2>&1; then
        verify "$root/build/x64/signed/installer.exe" "$keys/test-ca.pem" \
            && pass "scripts/build signs through the token" \
            || fail "build/x64/signed/installer.exe (token) does not verify: $(tail -n 3 "$work/verify.log")"
    else
        fail "scripts/build could not sign through the token: $(tail -n 3 "$work/token-build.log")"
    fi

    grep -q -- '-pkcs11module' "$work/osslsigncode-arguments" && grep -q -- '-readpass' "$work/osslsigncode-arguments" \
        || fail "osslsigncode's arguments were not recorded"
    if grep -rqsF -- "$pin" "$work"/*.log "$work/osslsigncode-arguments"; then
        fail "the PIN appears in $(grep -rlsF -- "$pin" "$work"/*.log "$work/osslsigncode-arguments" | tr '\n' ' ')"
    else
        pass "the PIN is in no output, log or osslsigncode command line"
    fi
fi

if grep -rqs -- '-----BEGIN' "$work"/*.log; then
    fail "key or certificate text appears in a log"
fi
verdict
