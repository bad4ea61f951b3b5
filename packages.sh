# Debian packages for the project's scripts (test.sh, run-sample.sh), which
# source this file.
#
# mapgrid_require_packages PACKAGE...
#   Installs the packages that are missing with apt-get when run as root;
#   otherwise prints the exact apt-get line to standard error and returns 1.

mapgrid_require_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -eq 0 ]]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  else
    echo "missing packages; install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
}
