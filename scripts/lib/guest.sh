# The emulated 64-bit machine that runs the x86 build: a Debian 12 amd64
# guest made from Debian's packages on the host (debootstrap; the host runs
# amd64 code, so nothing is emulated while it is made), booted by qemu's
# full-system emulation with its own kernel, which accepts 32-bit code where
# this host's kernel does not. Sourced after common.sh.

GUEST_DIR="$CACHE/guest"
GUEST_SUITE=bookworm
GUEST_HOST_PACKAGES=(debootstrap qemu-system-x86 e2fsprogs)
# Wine with both sides, what the journeys drive the window with, and the
# libraries Wine loads at run time (its recommends, which a bare system
# lacks), for both architectures.
GUEST_WINE_LIBS=(libx11-6 libxext6 libxrender1 libxrandr2 libxi6 libxcursor1 libxfixes3
    libxinerama1 libxcomposite1 libxxf86vm1 libfreetype6 libfontconfig1 libgnutls30
    libdbus-1-3 libgl1 libgl1-mesa-dri)
GUEST_PACKAGES=(wine wine32 wine64 libwine libwine:i386
    xvfb xdotool x11-utils imagemagick fonts-wqy-microhei
    procps psmisc kmod)
GUEST_BOOT_PACKAGES=(linux-image-amd64 initramfs-tools)

guest_mirror() {
    local uri
    uri=$(sed -n 's/^URIs: *\(http[^ ]*debian\)\/*$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1)
    [ -n "$uri" ] || uri=$(sed -n 's/^deb \(http[^ ]*debian\)\/* .*/\1/p' /etc/apt/sources.list 2>/dev/null | head -n1)
    echo "${uri:-http://deb.debian.org/debian}"
}

# The guest's first process: mounts what Wine needs, loads the 9p modules,
# mounts the host's tree at the same path (the test programs carry absolute
# paths of their fixtures), runs the guest side of scripts/test-x86 from
# there and powers the machine off, whatever happened.
guest_init_script() {
    cat <<'EOF'
#!/bin/sh
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export PATH
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev 2>/dev/null
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /run
hostname plovix-guest
share=$(tr ' ' '\n' </proc/cmdline | sed -n 's/^plovix\.share=//p')
run=$(tr ' ' '\n' </proc/cmdline | sed -n 's/^plovix\.run=//p')
echo "plovix-guest: up after $(cut -d' ' -f1 /proc/uptime) s of guest time"
modprobe 9pnet_virtio && modprobe 9p
mkdir -p "$share"
if mount -t 9p -o trans=virtio,version=9p2000.L,msize=524288,cache=loose plovix "$share"; then
    bash "$share/scripts/lib/guest-run.sh" "$run"
    echo "plovix-guest: finished with status $?"
else
    echo "plovix-guest: the shared folder could not be mounted"
fi
sync
echo o >/proc/sysrq-trigger
sleep 60
EOF
}

# What the image is made from; the image is made again when this changes.
guest_recipe() {
    printf '%s\n' "$GUEST_SUITE" "$(guest_mirror)" "${GUEST_PACKAGES[*]}" "${GUEST_WINE_LIBS[*]}" \
        "${GUEST_BOOT_PACKAGES[*]}" recipe-1
    guest_init_script
}

guest_recipe_hash() {
    guest_recipe | sha256sum | cut -c1-16
}

guest_image() { echo "$GUEST_DIR/$(guest_recipe_hash)/disk.img"; }
guest_kernel() { echo "$GUEST_DIR/$(guest_recipe_hash)/vmlinuz"; }
guest_initrd() { echo "$GUEST_DIR/$(guest_recipe_hash)/initrd.img"; }
# The Wine prefix the guest made, kept per Wine and per way of making it
# (an image made again for other packages keeps it).
guest_prefix_cache() {
    local key
    key=$(printf '%s\n' "$GUEST_SUITE" "${GUEST_PACKAGES[*]}" | cat - "$ROOT/scripts/lib/wine.sh" | sha256sum | cut -c1-16)
    echo "$GUEST_DIR/prefix-$key.tar"
}

# guest_prefix_disk: prints the disk made from the kept prefix (made here,
# natively, on first use), or nothing while no prefix has been kept. Room
# is left for what the tests write into the prefix.
guest_prefix_disk() {
    local tar disk tree size_mb
    tar=$(guest_prefix_cache)
    disk="${tar%.tar}.img"
    [ -f "$tar" ] || return 0
    if [ ! -f "$disk" ]; then
        tree=$(mktemp -d "$GUEST_DIR/prefix-tree.XXXXXX")
        tar -C "$tree" -xf "$tar" || die "could not unpack $tar"
        size_mb=$(( $(du -sm "$tree" | cut -f1) + 2048 ))
        mke2fs -q -t ext4 -L plovix-prefix -d "$tree/root" "$disk.part" "${size_mb}M" >/dev/null || die "mke2fs failed for the prefix"
        rm -rf "$tree"
        mv "$disk.part" "$disk"
    fi
    echo "$disk"
}

install_guest_host_packages() {
    install_packages "${GUEST_HOST_PACKAGES[@]}"
}

# The chroot's /proc and /dev are the host's while packages are installed.
guest_unmount_chroot() {
    local root="$1" m
    for m in dev/pts dev proc sys; do
        mountpoint -q "$root/$m" 2>/dev/null && umount -l "$root/$m"
    done
    return 0
}

# build_guest_image: makes the image once per recipe; a second call reuses it.
build_guest_image() {
    local out root image size_mb libs=() p
    out="$GUEST_DIR/$(guest_recipe_hash)"
    [ -f "$out/ready" ] && return
    require_root
    install_guest_host_packages
    rm -rf "$out"
    mkdir -p "$out"
    root="$out/root"
    log "making the guest's system in $root (debootstrap $GUEST_SUITE amd64)"
    nice -n 10 debootstrap --arch=amd64 --variant=minbase \
        --include="$(IFS=,; echo "${GUEST_BOOT_PACKAGES[*]}")" \
        "$GUEST_SUITE" "$root" "$(guest_mirror)" >"$out/debootstrap.log" 2>&1 \
        || die "debootstrap failed, see $out/debootstrap.log"
    trap 'guest_unmount_chroot "'"$root"'"' EXIT
    mount -t proc proc "$root/proc"
    mount --bind /dev "$root/dev"
    mount --bind /dev/pts "$root/dev/pts"
    mount -t sysfs sys "$root/sys"
    for p in "${GUEST_WINE_LIBS[@]}"; do libs+=("$p:amd64" "$p:i386"); done
    log "installing Wine (both sides), Xvfb and the X tools into the guest"
    cat >"$root/etc/apt/sources.list" <<EOF
deb $(guest_mirror) $GUEST_SUITE main
deb $(guest_mirror) $GUEST_SUITE-updates main
EOF
    {
        chroot "$root" dpkg --add-architecture i386
        chroot "$root" apt-get update -qq
        DEBIAN_FRONTEND=noninteractive nice -n 10 chroot "$root" apt-get install -y -qq --no-install-recommends \
            "${GUEST_PACKAGES[@]}" "${libs[@]}"
        chroot "$root" apt-get clean
    } >"$out/packages.log" 2>&1 || die "installing the guest's packages failed, see $out/packages.log"
    guest_unmount_chroot "$root"
    trap - EXIT
    guest_init_script >"$root/sbin/plovix-init"
    chmod 755 "$root/sbin/plovix-init"
    echo plovix-guest >"$root/etc/hostname"
    cp -L "$root/vmlinuz" "$out/vmlinuz"
    cp -L "$root/initrd.img" "$out/initrd.img"
    rm -rf "$root/var/lib/apt/lists"/*
    # Room for the Wine prefix and what the tests write beside the system.
    size_mb=$(( $(du -sm "$root" | cut -f1) + 3072 ))
    log "making the disk image ($size_mb MB, from the folder, without mounting)"
    image="$out/disk.img"
    mke2fs -q -t ext4 -L plovix-guest -d "$root" "$image" "${size_mb}M" >/dev/null || die "mke2fs failed"
    rm -rf "$root"
    touch "$out/ready"
    # Images of older recipes are of no use any more.
    find "$GUEST_DIR" -mindepth 1 -maxdepth 1 -type d ! -path "$out" -exec rm -rf {} +
}
