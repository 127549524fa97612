#!/bin/bash
# The live session the wizard runs in, inside the engine tests' sandbox (sandbox.sh with
# TN_SESSION): the wizard's own fakes first on PATH, the engine (real or fake) on the search path,
# a runtime and a config folder of its own, a private X server, and the real wizard started as
# root. The harness outside drives it through the X server and reads the screen from the
# server's frame buffer file (fb/Xvfb_screen0 in the work folder).
#
# The harness puts in the work folder: prog/ (the wizard, its libraries and its assets), lsblk
# (what lsblk answers), appearance.conf (optional). Knobs: TN_ENGINE=real|fake|none, TN_FAKE_ENGINE,
# TN_WLCOPY_RC, TN_LAYOUT, TN_NO_RUNTIME_DIR=1, TN_NO_VALIDATION=1 (for figures), TN_RUNTIME_SIZE
# (the runtime folder a tmpfs of that size), TN_FROM_TREE=PROGRAM with TN_TOP=DIR (the wizard where
# it was built, started from DIR, as `./dev gui` does), TN_WIZARDS=N (wizard K > 1 starts when the
# test creates start-K; its results are gui-K.out, gui-K.err, gui-K.rc, gui-K.pid).
# Results in the work folder: display, gui.out, gui.err, gui.rc, gui.pid, argv.log, wl-copy.N,
# sh.log, tools.log, validation.log, left (what the runtime folder and /tmp hold at the end),
# gui.elapsed (nanoseconds from start to exit), gui.times (the output of `times` after it).
set -euo pipefail
box=$TN_BOX
work=$box/work

# The wizard's tools (one recorder under many names) and the engine on the search path.
mkdir -p "$box/wiz" "$box/engine"
cp "$work/prog/recorder" "$box/bin/recorder"
for t in sudo wl-copy systemctl reboot setxkbmap lsblk; do ln -s "$box/bin/recorder" "$box/wiz/$t"; done
case ${TN_ENGINE:-real} in
real) ln -s "$box/bin/tolvane-install-engine" "$box/engine/tolvane-install-engine" ;;
fake) cp "$work/prog/engine" "$box/engine/tolvane-install-engine" ;;
esac
export PATH="$box/wiz:$box/engine:$PATH"

# The session's language and time zone, whatever this machine's are.
mkdir -p "$box/etc-default"
cp -a /etc/default/. "$box/etc-default/" 2>/dev/null || true
printf 'LANG=de_CH.UTF-8\n' > "$box/etc-default/locale"
/bin/mount --bind "$box/etc-default" /etc/default
printf 'Europe/Zurich\n' > "$box/timezone"
if [ -e /etc/timezone ]; then /bin/mount --bind "$box/timezone" /etc/timezone; fi

# The live user's folders.
export XDG_RUNTIME_DIR=/run/user/1000 XDG_CONFIG_HOME=/tmp/config HOME=/tmp/home
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
[ -n "${TN_RUNTIME_SIZE:-}" ] && /bin/mount -t tmpfs -o "size=$TN_RUNTIME_SIZE,mode=0700" tn-rt "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME/tolvane" "$HOME"
[ -e "$work/appearance.conf" ] && cp "$work/appearance.conf" "$XDG_CONFIG_HOME/tolvane/"
[ "${TN_NO_RUNTIME_DIR:-}" = 1 ] && unset XDG_RUNTIME_DIR

# A private X server; the harness reads its frame buffer file.
mkdir -m 1777 -p /tmp/.X11-unix
mkdir -p "$work/fb"
exec 3> "$work/display.tmp"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset -fbdir "$work/fb" > "$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 400); do [ -s "$work/display.tmp" ] && break; sleep 0.05; done
display=$(cat "$work/display.tmp")
export DISPLAY=:$display

# Software Vulkan under the validation layers, which write every report to a log of their own.
cat > "$box/vk_layer_settings.txt" << EOT
khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG
khronos_validation.report_flags = error,warn,perf,info
khronos_validation.log_filename = $work/validation.log
khronos_validation.enables = VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT
EOT
[ "${TN_NO_VALIDATION:-}" = 1 ] || export VK_LAYER_SETTINGS_PATH=$box/vk_layer_settings.txt VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation
export VK_DRIVER_FILES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
unset WAYLAND_DISPLAY SDL_VIDEODRIVER SDL_VIDEO_DRIVER
[ -e "$work/prog/lsan.supp" ] && export LSAN_OPTIONS=suppressions=$work/prog/lsan.supp:print_suppressions=0

# The wizard, from a folder that holds its assets, as a live session's launcher would start it;
# or where it was built, from the given folder.
mkdir -p "$box/cwd"
ln -s "$work/prog/assets" "$box/cwd/assets"
program=$work/prog/tolvane-install-gui
cd "$box/cwd"
if [ -n "${TN_FROM_TREE:-}" ]; then
    program=$TN_FROM_TREE
    cd "$TN_TOP"
fi
# Renamed into place: the test reads a file as soon as it exists.
echo "$display" > "$work/display.new" && mv "$work/display.new" "$work/display"
# Wizard K: its results under the suffix given, its exit status renamed into place last.
wizard() {
    local rc=0
    "$program" > "$work/gui$1.out" 2> "$work/gui$1.err" &
    echo $! > "$work/gui$1.pid"
    wait $! || rc=$?
    echo "$rc" > "$work/gui$1.rc.new" && mv "$work/gui$1.rc.new" "$work/gui$1.rc"
}
others=()
for k in $(seq 2 "${TN_WIZARDS:-1}"); do
    (
        for _ in $(seq 6000); do [ -e "$work/start-$k" ] && break; sleep 0.05; done
        [ -e "$work/start-$k" ] && wizard "-$k"
    ) &
    others+=($!)
done
t0=$(date +%s%N)
rc=0
"$program" > "$work/gui.out" 2> "$work/gui.err" &
echo $! > "$work/gui.pid"
wait $! || rc=$?
t1=$(date +%s%N)
# The shell's children's CPU time (second line): the wizard's, and the few set-up commands'.
echo "$((t1 - t0))" > "$work/gui.elapsed"
times > "$work/gui.times"
echo "$rc" > "$work/gui.rc.new" && mv "$work/gui.rc.new" "$work/gui.rc"
for p in "${others[@]}"; do wait "$p" || true; done

# What the wizard started in the background (a reboot a second later, an engine run) ends first.
for _ in $(seq 600); do
    busy=0
    for p in /proc/[0-9]*; do
        p=${p#/proc/}
        [ "$p" = 1 ] || [ "$p" = "$$" ] || [ "$p" = "$xvfb" ] || [ "$p" = "$BASHPID" ] && continue
        [ -e "/proc/$p/stat" ] && [ "$(awk '{print $3}' "/proc/$p/stat" 2>/dev/null)" != Z ] && busy=1
    done
    [ "$busy" = 0 ] && break
    sleep 0.05
done
{
    echo "background-left $busy"
    find /run/user /tmp -path /tmp/.X11-unix -prune -o -path /tmp/config -prune -o -mindepth 1 -printf '%p %m %s\n' 2>/dev/null | sort
} > "$work/left"
kill "$xvfb" 2>/dev/null || true
wait "$xvfb" 2>/dev/null || true
