# Set-up shared by tools/test.sh and .ci/run (sourced, not run). Missing
# Debian packages are installed when the script runs as root with apt-get;
# otherwise one line names them and the script stops. CMake comes from pip
# when the system has none new enough (Debian 12's 3.25 is too old).

py="$(command -v python || command -v python3 || true)"

# True when this is no Debian system (nothing to check) or the package is installed.
debian_package_present() {
    command -v dpkg-query >/dev/null 2>&1 || return 0
    dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q "install ok installed"
}

# Installs the given Debian packages, or stops naming them.
install_or_stop() {
    [ "$#" -gt 0 ] || return 0
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        DEBIAN_FRONTEND=noninteractive apt-get update
        DEBIAN_FRONTEND=noninteractive apt-get install -y "$@"
    else
        echo "$(basename "$0"): missing Debian package(s) $*; install with: sudo apt-get install $*" >&2
        exit 1
    fi
}

need_debian_packages() {
    local missing=() pkg
    for pkg in "$@"; do debian_package_present "$pkg" || missing+=("$pkg"); done
    install_or_stop "${missing[@]}"
}

cmake_new_enough() {
    local v
    v="$(cmake --version 2>/dev/null | head -n 1 | awk '{print $3}')" || return 1
    [ -n "$v" ] && printf '3.26\n%s\n' "$v" | sort -V -C
}

# CMake 3.26 or newer first on PATH.
need_cmake() {
    cmake_new_enough && return 0
    if [ -z "$py" ]; then
        echo "$(basename "$0"): no CMake 3.26 or newer and no python to install it with pip" >&2
        exit 1
    fi
    "$py" -m pip install -q "cmake>=3.26"
    PATH="$("$py" -c 'import cmake; print(cmake.CMAKE_BIN_DIR)'):$PATH"
    export PATH
}

# What the C++ unit tests build with: a compiler, make for CMake's default
# generator, GoogleTest and zlib, and CMake. A tool counts as present when
# its command is found, however it was installed.
need_test_build() {
    local missing=()
    command -v "${CXX:-g++}" >/dev/null 2>&1 || missing+=(g++)
    [ -n "${CMAKE_GENERATOR:-}" ] || command -v make >/dev/null 2>&1 || missing+=(make)
    debian_package_present libgtest-dev || missing+=(libgtest-dev)
    debian_package_present zlib1g-dev || missing+=(zlib1g-dev)
    install_or_stop "${missing[@]}"
    need_cmake
}
