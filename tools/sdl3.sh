# Sourced by ./dev: makes SDL 3 available to the build.
#
# Debian 12 has no SDL 3. When pkg-config finds none, SDL 3 is built once from trixie's source
# package (fetched by apt-get through the project-local apt configuration of tools/apt-local.sh)
# into a prefix under the user's cache, keyed by the package version, so repeated runs and CI reuse
# it. tn_ensure_sdl3 exports SDL3_ROOT for CMake's find_package.

TN_SDL3_VERSION=3.2.10+ds-1
TN_SDL3_UPSTREAM=3.2.10
# Build dependencies of the SDL 3 build (X11, Wayland, Vulkan, D-Bus), from the machine's suite.
TN_SDL3_BUILD_PACKAGES=(cmake ninja-build gcc pkg-config dpkg-dev libx11-dev libxext-dev libxrandr-dev
  libxcursor-dev libxi-dev libxss-dev libxfixes-dev libxtst-dev libxkbcommon-dev libwayland-dev
  wayland-protocols libdbus-1-dev libegl-dev libdecor-0-dev libvulkan-dev)

tn_sdl3_build() { # PREFIX
  local prefix=$1 cache work dsc
  cache=$(tn_cache_dir)
  work=$cache/sdl3-build-$TN_SDL3_VERSION
  tn_ensure_packages "${TN_SDL3_BUILD_PACKAGES[@]}" || return 1
  rm -rf "$work"
  mkdir -p "$work"
  echo "dev: building SDL $TN_SDL3_VERSION from trixie's source package into $prefix" >&2
  tn_apt_suite trixie || return 1
  (cd "$work" && apt-get "${TN_APT_OPTS[@]}" -qq source --download-only "libsdl3=$TN_SDL3_VERSION") >&2 || {
    echo "dev: SDL 3 source package libsdl3=$TN_SDL3_VERSION cannot be had from trixie" >&2; return 1; }
  dsc=$work/libsdl3_$TN_SDL3_VERSION.dsc
  if [ ! -f "$dsc" ] || ! grep -qx "Version: $TN_SDL3_VERSION" "$dsc"; then
    echo "dev: downloaded SDL 3 source is not version $TN_SDL3_VERSION" >&2; return 1
  fi
  # apt-get has checked the files against the signed Sources index.
  (cd "$work" && dpkg-source -x "$dsc" src) >"$work/unpack.log" 2>&1 || {
    echo "dev: could not unpack $dsc" >&2; return 1; }
  cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix.tmp" -DCMAKE_INSTALL_LIBDIR=lib \
    -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_INSTALL_TESTS=OFF \
    -DSDL_X11=ON -DSDL_WAYLAND=ON -DSDL_VULKAN=ON -DSDL_DBUS=ON >"$work/configure.log" 2>&1 || {
    echo "dev: SDL 3 configure failed (see $work/configure.log)" >&2; return 1; }
  { cmake --build "$work/build" -j "$(nproc 2>/dev/null || echo 4)" && cmake --install "$work/build"; } \
    >"$work/build.log" 2>&1 || { echo "dev: SDL 3 build failed (see $work/build.log)" >&2; return 1; }
  rm -rf "$prefix"
  mv "$prefix.tmp" "$prefix"
  printf '%s\n' "$TN_SDL3_VERSION" >"$prefix/tolvane-sdl3-version"
  rm -rf "$work"
}

tn_ensure_sdl3() {
  if pkg-config --exists 'sdl3 >= 3.2' 2>/dev/null; then
    return 0
  fi
  local prefix
  prefix=$(tn_cache_dir)/sdl3-$TN_SDL3_VERSION
  if [ "$(cat "$prefix/tolvane-sdl3-version" 2>/dev/null)" != "$TN_SDL3_VERSION" ] ||
    [ ! -f "$prefix/lib/cmake/SDL3/SDL3Config.cmake" ]; then
    tn_sdl3_build "$prefix" || {
      echo "dev: SDL 3 is not available: neither the system's (pkg-config sdl3) nor a local build" >&2
      return 1; }
  fi
  export SDL3_ROOT=$prefix
}
