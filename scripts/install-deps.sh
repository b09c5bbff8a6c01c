#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking need.
# Idempotent: only missing packages are installed. Run as root.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # compiled objects shared between builds and clones (scripts/test.sh)
  ccache
  # engine codecs and helpers
  libturbojpeg0-dev libjpeg62-turbo-dev libpng-dev libwebp-dev libgif-dev libtiff-dev libopenexr-dev
  libqoi-dev libstb-dev libhwy-dev libdeflate-dev libfmt-dev
  # Exif orientation read from JPEG sources, the resolution written into WebP
  libexif-dev
  # HEIC/HEIF and AVIF sources (libheif), JPEG XL sources (libjxl), the profile made of a colour's code points (lcms2)
  libheif-dev libjxl-dev liblcms2-dev
  # the HEIF, AVIF and JPEG XL readers' tests and fixtures: files made and decoded by the libraries' own tools
  libheif-examples libavif-bin libjxl-tools
  # SVG and PDF sources drawn (librsvg, poppler), a PDF page kept as drawn in a saved PDF (qpdf)
  librsvg2-dev libpoppler-cpp-dev libqpdf-dev
  # bridge, shell
  nlohmann-json3-dev libspdlog-dev libbrotli-dev
  # orlavo-batch: its command line, and the metadata its tests write into sources
  libcli11-dev libimage-exiftool-perl
  # the window: GTK 3 and WebKitGTK; the page's monospace face (its details
  # column's labels fit their width only with glyphs narrower than DejaVu's)
  libgtk-3-dev libwebkit2gtk-4.1-dev fonts-anonymous-pro
  # the window tests: a virtual X server, WebDriver, input events, window properties
  xvfb xauth xdotool x11-utils webkit2gtk-driver python3-selenium
  # tests
  libgtest-dev libgmock-dev
  # the Debian package: CPack's DEB generator (dpkg-shlibdeps, file), the icon's
  # renders, the man pages; its test: lintian, the launcher's and the metadata's
  # validators, man, gio launch, a session bus with the accessibility bus that
  # the test reads the installed window through
  dpkg-dev file librsvg2-bin help2man lintian desktop-file-utils appstream man-db libglib2.0-bin
  dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0
  # what saved files record, read back by other programs; Debian's test ICC profiles
  libimage-exiftool-perl icc-profiles-free
  # reading written PDFs back (qpdf, pdfinfo, pdfimages, pdftoppm) and test ICC profiles
  qpdf poppler-utils icc-profiles-free
  # remaking the WebP test fixtures (cwebp, img2webp)
  webp
  # print colour: lcms2 for the CMYK conversion; its tificc, Ghostscript and
  # icc-profiles-free for the tests' outside checks; ArgyllCMS remakes the
  # committed output conditions (scripts/make-output-conditions.sh)
  liblcms2-dev liblcms2-utils ghostscript argyll icc-profiles-free
  # the cluster test: a Slurm cluster of one node (slurmctld, slurmd, sbatch) with munge for its authentication
  slurm-wlm munge
  # benchmarks and their peers
  libbenchmark-dev imagemagick libvips-tools python3-pil python3-numpy hyperfine time
  # the bleed fills' contact sheet and hold-out evaluation (bench/fill_sheet.py): scikit-image
  # with its sample photographs, and SciPy for the blur
  python3-skimage python3-scipy
  # remaking test fixtures (tests/fixtures/make_small_format_fixtures.sh)
  farbfeld
  # the reading differential test (tests/read_differential): files made by
  # ImageMagick (its OpenEXR coder comes with -extra), netpbm, cjpeg, cwebp and
  # tiffcp, compared with what PIL and ImageMagick decode
  imagemagick libmagickcore-6.q16-6-extra netpbm libjpeg-turbo-progs webp libtiff-tools python3-pil python3-numpy
)

# The page's build (npm and Vite). Only when there is no Node.js at all: a
# machine that has one keeps it. Vite 7 needs Node.js 20.19 or newer; Debian
# 12's own nodejs is 18, on which the page's build stops with a message
# (configure with -DORLAVO_BUILD_UI=OFF there, or install a newer Node.js).
if ! command -v node >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "All build, test and benchmark packages are present."
fi
