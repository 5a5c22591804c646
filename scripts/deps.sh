# Sourced by run.sh and test.sh: installs the Debian packages that are missing.
# apt-get runs only when something is missing, and its index is refreshed once.

VELTRANE_BUILD_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libexpat1-dev zlib1g-dev libbz2-dev liblzma-dev libzstd-dev libdeflate-dev
  libpcre2-dev nlohmann-json3-dev libicu-dev
)
# Independent readers and tools the tests check our archives with, and the
# tools that check the install: man pages, shell completions, the .deb
# (lintian: Debian's checks of a package), the hardening (readelf).
VELTRANE_TEST_PACKAGES=(
  libgtest-dev unzip zip 7zip p7zip-full libarchive-tools zstd python3 acl attr
  man-db groff-base zsh dpkg-dev file lintian binutils
)
# The checks that test.sh adds: the second compiler, its libFuzzer runtime,
# the formatter and the static analyser.
VELTRANE_CHECK_PACKAGES=(
  clang libclang-rt-14-dev clang-format clang-tidy
)

ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}" >&2
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >&2
}
