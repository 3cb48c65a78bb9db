#!/usr/bin/env bash
# Installs the Debian packages that this machine lacks for what is asked:
#
#   tools/setup-debian.sh [programs]   build the three programs
#   tools/setup-debian.sh tests        build them and run every test
#   tools/setup-debian.sh ci-build     what CI's release build and first
#                                      checks need (the benchmarks, mandoc)
#   tools/setup-debian.sh ci           everything .ci/run does (clang-tidy,
#                                      sanitizers, fuzzing, benchmarks, the
#                                      Debian package and its checks, the
#                                      Windows build and its tests under Wine)
#   tools/setup-debian.sh --list SET   print the packages of SET, one a line
#   tools/setup-debian.sh --missing SET  print those not installed
#
# Each set holds the one before it. Packages already installed are left
# alone; when some are missing, the package lists are updated once and only
# those are installed (with sudo when not run as root).
set -euo pipefail

programs_packages=(
  cmake make g++  # the build
  nlohmann-json3-dev  # tracesift --json rows (header only)
  libcli11-dev  # the programs' option parsing (header only)
)
tests_packages=(
  libgtest-dev  # GoogleTest
  libexpat1-dev  # the SVG picture parsed back as XML
)
ci_build_packages=(
  libbenchmark-dev  # the benchmarks
  mandoc  # the manual pages checked
)
ci_packages=(
  clang libclang-rt-14-dev  # the fuzz targets (libFuzzer, sanitizers)
  clang-tidy  # tools/tidy.sh
  librsvg2-bin  # the example's SVG picture rendered to PNG
  lintian  # the Debian package checked
  chromium-headless-shell poppler-utils  # the cable report printed to PDF and read back
  g++-mingw-w64-x86-64-posix googletest wine wine64  # the Windows build, its tests under Wine
)

usage() {
  sed -n '2,17s/^# \{0,1\}//p' "$0"
  exit 2
}

packages_of() {
  case "$1" in
    programs) printf '%s\n' "${programs_packages[@]}" ;;
    tests) packages_of programs; printf '%s\n' "${tests_packages[@]}" ;;
    ci-build) packages_of tests; printf '%s\n' "${ci_build_packages[@]}" ;;
    ci) packages_of ci-build; printf '%s\n' "${ci_packages[@]}" ;;
    *) echo "unknown set '$1' (programs, tests, ci-build or ci)" >&2; exit 2 ;;
  esac
}

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)" = "ii " ]
}

missing_of() {
  local package
  for package in $(packages_of "$1"); do
    installed "$package" || echo "$package"
  done
}

mode=install
case "${1:-}" in
  --list) mode=list; shift ;;
  --missing) mode=missing; shift ;;
  -h | --help) usage ;;
  -*) echo "unknown option '$1'" >&2; usage ;;
esac
[ "$#" -le 1 ] || usage
set_name=${1:-programs}
packages_of "$set_name" >/dev/null

case "$mode" in
  list) packages_of "$set_name"; exit 0 ;;
  missing) missing_of "$set_name"; exit 0 ;;
esac

mapfile -t missing < <(missing_of "$set_name")
if [ "${#missing[@]}" -eq 0 ]; then
  echo "setup-debian: everything for '$set_name' is installed"
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || {
    echo "setup-debian: not root and no sudo; as root run: apt-get install ${missing[*]}" >&2
    exit 1
  }
  as_root=(sudo)
fi
echo "setup-debian: installing ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -q --no-install-recommends "${missing[@]}"
