#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Folvane needs.
# Idempotent and quiet when everything is already there.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config clang-format
  # a linker that links the many test programs in a fraction of the time
  lld
  # application framework
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-qpa-plugins libgl-dev
  # the file dialog's history, which Qt's public interface cannot clear
  qt6-base-private-dev
  # the X display's connection, through which a dialog's process is taken off it
  libxcb1-dev
  # documents and pictures
  # (poppler's C++ face draws grey and 1-bit pages in their own shape, which
  # its Qt face cannot; a stable interface, unlike the library's own headers)
  libpoppler-qt6-dev libpoppler-cpp-dev libqpdf-dev qpdf libtiff-dev libturbojpeg0-dev libjpeg62-turbo-dev
  libpng-dev libheif-dev libgraphicsmagick++1-dev libexempi-dev zlib1g-dev
  libtesseract-dev tesseract-ocr-eng
  # services
  libcurl4-openssl-dev qtkeychain-qt6-dev
  # locale date and time of the automator's log
  libicu-dev
  # programs the application starts (xdg-utils: xdg-mime and xdg-open, with
  # which Help opens its document in the desktop's PDF viewer)
  libimage-exiftool-perl perl xdg-utils
  # fonts, so captions and the help document have something to draw with
  fonts-dejavu-core fontconfig
  # the interface face the page layouts and the tab bar are measured with
  fonts-inter
  # the metric files scripts/make-bates-metrics.py reads
  fonts-urw-base35
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev poppler-utils libtiff-tools
  desktop-file-utils appstream
  gnome-keyring dbus dbus-x11 xvfb xauth python3
  # key presses and clicks made on a test's own X display
  libxcb-xtest0-dev
  # a share whose server stops answering, mounted by the tests (tests/support/deadshare.py)
  fuse3 python3-fusepy
  # xprop: what the desktop sees of a window of ours (its class, its icon)
  x11-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run this script as root to install them." >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
