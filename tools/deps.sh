# Sourced by ./dev: installs the Debian packages the build and the tests need.
# Idempotent and quick when everything is already there.

# What the engine alone needs (./dev run, ./dev vm-test).
TN_ENGINE_PACKAGES=(cmake ninja-build g++)
# Packages every build with the tests needs.
TN_BUILD_PACKAGES=("${TN_ENGINE_PACKAGES[@]}" pkg-config libgtest-dev)
# The GUI's windows and drawing: Vulkan headers, the shader compiler, Xlib.
TN_BUILD_PACKAGES+=(libvulkan-dev glslc libx11-dev)
# Image decoding and the fallback glyph atlas (stb_image, stb_truetype), compiled into the program.
TN_BUILD_PACKAGES+=(libstb-dev)
# The file commands' io_uring loop (linked statically).
TN_BUILD_PACKAGES+=(liburing-dev)
# Packages the tests run (real shell tools, private mount namespaces).
TN_TEST_PACKAGES=(util-linux coreutils dash)
# Window tests: a private X server, the software Vulkan driver, validation layers, xdotool, import.
TN_TEST_PACKAGES+=(xvfb mesa-vulkan-drivers vulkan-validationlayers xdotool imagemagick)
# The delay tests step the wall clock under a test process with libfaketime.
TN_TEST_PACKAGES+=(libfaketime)
# The font parser's oracles (goldens from fontTools, hb-shape) and its fuzz build; the parser's and
# the text engine's benchmarks.
TN_TEST_PACKAGES+=(python3-fonttools libharfbuzz-bin clang-14 libclang-rt-14-dev libbenchmark-dev)
# Text on screen read back by OCR.
TN_TEST_PACKAGES+=(tesseract-ocr tesseract-ocr-eng)
# The file-dialog tests drive Debian's zenity under Xvfb.
TN_TEST_PACKAGES+=(zenity)
# The rasterizer and the font parser are checked against FreeType and benchmarked beside it.
TN_TEST_PACKAGES+=(libfreetype-dev)
# The shaping benchmark runs libharfbuzz beside the shape cache.
TN_TEST_PACKAGES+=(libharfbuzz-dev)
# Drag-out against a real compositor: weston, and the receiving client's Wayland headers, xdg-shell
# protocol and wayland-scanner.
TN_TEST_PACKAGES+=(weston libwayland-dev wayland-protocols libwayland-bin)
# The engine's preflight reads the source root image with unsquashfs; the sandbox tests make one
# that holds this machine's supported locales, zones and keyboard layouts.
TN_IMAGE_PACKAGES=(squashfs-tools)
TN_TEST_PACKAGES+=("${TN_IMAGE_PACKAGES[@]}" locales tzdata xkb-data)
# Packages the VM tests need: the emulator and its UEFI firmware, and what builds the guest's disks.
TN_VM_PACKAGES=(qemu-system-x86 qemu-utils ovmf debootstrap debian-archive-keyring "${TN_IMAGE_PACKAGES[@]}"
                mtools dosfstools e2fsprogs fdisk python3)

tn_missing_packages() {
  local p
  for p in "$@"; do
    if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
      printf '%s\n' "$p"
    fi
  done
}

tn_apt_updated=0
tn_ensure_packages() {
  local missing
  mapfile -t missing < <(tn_missing_packages "$@")
  [ "${#missing[@]}" -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "dev: missing packages: ${missing[*]} — run this as root (it installs them with apt-get)" >&2
    return 1
  fi
  echo "dev: installing ${missing[*]}" >&2
  if [ "$tn_apt_updated" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2 || {
      echo "dev: apt-get update failed" >&2; return 1; }
    tn_apt_updated=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2 || {
    echo "dev: could not install: ${missing[*]}" >&2; return 1; }
}
