# Helpers for a scenario's job script, sourced by the job.sh the host writes (bash, run as root in the
# live VM, working directory = the unpacked job disk, results go to out/).

say() { echo "TNVM: $*"; }

# The target must be the disk the host attached for it, under the name the scenario expects.
tn_expect_target() { # BY-ID-NAME DEVICE
  local link=/dev/disk/by-id/$1 want=$2 n=0
  while [ ! -e "$link" ] && [ $n -lt 30 ]; do sleep 1; n=$((n + 1)); done
  local got
  got=$(readlink -f "$link")
  if [ "$got" != "$want" ]; then
    say "target $1 is ${got:-missing}, expected $want — refusing to run"
    exit 3
  fi
  say "target $want ($(blockdev --getsize64 "$want") bytes)"
}

tn_secret() { # FILE TEXT   a secret file as the wizard writes it: mode 0600, the text and a newline
  (umask 077 && printf '%s\n' "$2" > "$1")
}

# A partition of the target holding a file system that the live system has mounted (in PID 1's mount
# namespace), as a desktop's automounter does with an old installation.
tn_premount() { # DISK MOUNTPOINT
  local disk=$1 dir=$2 part
  part=$disk
  [[ $disk == *[0-9] ]] && part=${disk}p
  part=${part}1
  {
    printf 'label: gpt\ntype=L, name=OLD-INSTALL\n' | sfdisk -q "$disk"
    udevadm settle
    mkfs.ext4 -q -F -L old-install "$part"
    nsenter -t 1 -m -- mkdir -p "$dir"
    nsenter -t 1 -m -- mount "$part" "$dir"
    nsenter -t 1 -m -- sh -c "echo 'an old installation' > $dir/old-file"
  } > out/premount.log 2>&1
  nsenter -t 1 -m -- findmnt -rn -o TARGET,SOURCE "$dir" > out/premount.before
  say "premounted $part at $dir: $(cat out/premount.before)"
}

tn_premount_after() { # MOUNTPOINT
  nsenter -t 1 -m -- findmnt -rn -o TARGET,SOURCE "$1" > out/premount.after || true
  say "after the run, $1: $(cat out/premount.after)"
}

tn_drop_caches() { sync; echo 3 > /proc/sys/vm/drop_caches; }

# Runs the engine: out/NAME.log holds its merged output byte for byte, out/NAME.tlog each line with the
# guest's clock in front, out/NAME.rc the exit status. Output also goes to the serial console.
tn_engine() { # NAME ARGS…
  local name=$1; shift
  say "engine $name: $*"
  tn_drop_caches
  echo "$EPOCHREALTIME" > "out/$name.start"
  ./tolvane-install-engine "$@" 2>&1 < /dev/null | tee "out/$name.log" | {
    while IFS= read -r line; do
      printf '%s %s\n' "$EPOCHREALTIME" "$line" >> "out/$name.tlog"
      printf '%s\n' "$line"
    done
  }
  local rc=${PIPESTATUS[0]}
  echo "$EPOCHREALTIME" > "out/$name.end"
  echo "$rc" > "out/$name.rc"
  say "engine $name: exit $rc"
  # What a run leaves behind on the live side.
  findmnt -rn -o TARGET | grep -E '^/mnt/' > "out/$name.mounts" || true
  ls /dev/mapper | grep -v '^control$' > "out/$name.mapper" || true
  ls /run/tn_luks_pass /run/tn_luks_reco > "out/$name.staging" 2>/dev/null || true
  # Processes whose mount namespace still holds the target (they keep a closed mapping busy).
  local p
  for p in /proc/[0-9]*; do
    if grep -q ' /mnt/tolvane-target' "$p/mountinfo" 2>/dev/null; then
      echo "${p#/proc/} $(cat "$p/comm" 2>/dev/null) $(readlink "$p/ns/mnt")"
    fi
  done > "out/$name.holders"
  dmsetup info -c tolvane_inst > "out/$name.dminfo" 2>&1 || true
}

# The floor the copy stage is measured against: the same unsquashfs of the same image onto a fresh
# filesystem of the same kind on the same target disk, alone.
tn_floor() { # DISK ext4|btrfs IMAGE
  local disk=$1 fs=$2 image=$3 opts=
  say "floor: unsquashfs $image onto $fs on $disk"
  if [ "$fs" = btrfs ]; then
    mkfs.btrfs -q -f "$disk" >/dev/null; opts=-onoatime,compress=zstd:1
  else
    mkfs.ext4 -q -F "$disk" >/dev/null
  fi
  mkdir -p /mnt/tn-floor
  mount $opts "$disk" /mnt/tn-floor
  tn_drop_caches
  local t0=$EPOCHREALTIME
  unsquashfs -f -d /mnt/tn-floor "$image" > out/floor.out 2>&1
  local rc=$?
  local t1=$EPOCHREALTIME
  sync
  local t2=$EPOCHREALTIME
  umount /mnt/tn-floor
  wipefs -a -q "$disk"
  echo "$t0 $t1 $t2 $rc" > out/floor.time
  say "floor: exit $rc, $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')s"
}

tn_blkid() { # DEVICE…   what the live side sees of the installed partitions
  local d
  for d in "$@"; do blkid -o export "$d" 2>/dev/null | sed "s#^#$d #"; done > out/blkid
}

tn_sha() { # DEVICE OUT   checksum of a whole device
  sha256sum < "$1" | cut -d' ' -f1 > "$2"
}
