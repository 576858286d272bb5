# Shared helpers for scripts/test and scripts/demo. Source it; do not run it.
# The variables below are used by the scripts that source this file.
# shellcheck shell=bash disable=SC2034

# Debian packages the build and the tests need. Add here what later work needs
# (unixODBC, ODBC drivers, database servers, Qt6, ...).
DBPROBE_PACKAGES=(
    cmake
    g++
    ninja-build
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
    pkg-config
    # the format check of scripts/test
    clang-format
    # the fuzz targets under fuzz/ (scripts/fuzz), the lock annotation check and the
    # ThreadSanitizer run of scripts/test: clang with libFuzzer and the sanitizers
    clang
    libclang-rt-14-dev
    # the desktop program's window services
    qt6-base-dev
    libgl-dev
    fonts-dejavu-core
    # the desktop program's test on a real X server: Xvfb, keys, screenshots
    xvfb
    xauth
    xdotool
    x11-apps
    netpbm
    # the headless runner: its arguments and its JSON report
    libcli11-dev
    nlohmann-json3-dev
    # the HTML report's template engine (header-only; escapes what it fills in)
    libkainjow-mustache-dev
    # ODBC driver manager and the drivers the tests use
    unixodbc
    unixodbc-dev
    odbcinst
    libsqliteodbc
    odbc-postgresql
    odbc-mariadb
    # Throwaway servers started by scripts/servers.sh (the packages do not start them in a
    # container); the clients create the test database and user
    postgresql
    mariadb-server
    mariadb-client
)

# What only scripts/test needs: the HTML report is parsed by python3's parser in
# the tests and rendered once by a real browser.
DBPROBE_TEST_PACKAGES=(
    python3
    chromium
)

# Repository root, whatever the caller's working directory.
DBPROBE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

section() {
    printf '\n==== %s ====\n' "$*"
}

die() {
    printf 'error: %s\n' "$*" >&2
    exit 1
}

package_installed() {
    dpkg -s "$1" 2>/dev/null | grep -q '^Status: install ok installed$'
}

# install_packages PKG...: installs those of PKG... that are not installed yet.
# Runs `apt-get update` once, and only when something must be installed.
install_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        package_installed "$pkg" || missing+=("$pkg")
    done
    if [ "${#missing[@]}" -eq 0 ]; then
        echo "all packages present"
        return 0
    fi

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null 2>&1 ||
            die "missing packages (${missing[*]}); run as root or install sudo"
        sudo=(sudo)
    fi

    echo "installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "${missing[@]}"
}

# configure_build DIR [CMAKE ARGS...]: Ninja, RelWithDebInfo. A directory left
# by another generator is cleared first, since CMake refuses to switch.
configure_build() {
    local dir="$1"
    shift
    if [ -f "$dir/CMakeCache.txt" ] &&
        ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
        echo "$dir was configured with another generator; clearing it"
        rm -rf "$dir"
    fi
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}

build_dir() {
    cmake --build "$1" -j"$(nproc)"
}

# The C++ sources that clang-format keeps in shape: everything of ours, nothing of a build tree.
cpp_sources() {
    git -C "$DBPROBE_ROOT" ls-files -co --exclude-standard -- '*.cpp' '*.h' '*.c'
}

# check_format: fails when a source differs from what .clang-format makes of it.
check_format() {
    cpp_sources | xargs -r clang-format --dry-run --Werror
}

# check_layers: platform -> odbc -> framework -> app. A lower layer may include nothing of a
# higher one; prints each offending include and fails.
check_layers() {
    local bad
    bad="$(cd "$DBPROBE_ROOT" && {
        grep -rnE '#include "(odbc|framework|app)/' platform || true
        grep -rnE '#include "(framework|app)/' odbc || true
        grep -rnE '#include "app/' framework || true
    })"
    if [ -n "$bad" ]; then
        printf 'a lower layer includes a higher one:\n%s\n' "$bad" >&2
        return 1
    fi
    echo "layers: platform -> odbc -> framework -> app, no include upwards"
}

# render_report_pages DIR: every report-*.html the tests left in DIR, rendered by
# headless Chromium into report-*.png beside it; fails on a page that renders
# blank. No network: the page must be self-contained.
render_report_pages() {
    local dir page png profile rendered=0
    dir="$(cd "$1" && pwd)" || die "no directory $1"
    for page in "$dir"/report-*.html; do
        [ -f "$page" ] || continue
        png="${page%.html}.png"
        profile="$(mktemp -d)"
        timeout 120 chromium --headless --no-sandbox --disable-gpu \
            --disable-background-networking --disable-component-update --disable-sync \
            --no-first-run --user-data-dir="$profile" --window-size=1100,2600 \
            --screenshot="$png" "file://$page" >/dev/null 2>&1
        rm -rf "$profile"
        python3 "$DBPROBE_ROOT/tests/support/png_nonblank.py" "$png" ||
            die "the browser rendered $page blank"
        rendered=$((rendered + 1))
    done
    [ "$rendered" -gt 0 ] || die "no report page in $dir to render"
    echo "rendered $rendered report page(s) into $dir"
}

