#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the splash picture (ImageMagick) and renders the window's program icon from
# quorvel.svg (rsvg-convert; the installed icon sizes are rendered by the build). The PNG
# files are kept in the tree; run this again only to change them.
set -eu
cd "$(dirname "$0")"
# The version on the splash picture is the project's, from CMakeLists.txt.
version=$(sed -n 's/^project(Quorvel VERSION \([0-9.]*\).*/\1/p' ../CMakeLists.txt)
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
plain=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

page() {  # page X Y ANGLE -> draw arguments for one sheet with text lines
  echo "translate $1,$2 rotate $3 fill #00000040 roundrectangle 4,4 94,124 4,4 \
        fill white stroke #c8d3e0 roundrectangle 0,0 90,120 4,4 stroke none \
        fill #9fb3c8 rectangle 12,16 78,20 rectangle 12,28 70,31 rectangle 12,38 74,41 \
        rectangle 12,48 60,51 rectangle 12,58 76,61 rectangle 12,68 66,71 \
        fill #e2574c rectangle 12,96 40,108"
}

convert -size 300x300 gradient:'#16324f'-'#0f7c8c' \
  -draw "$(page 60 70 -12)" -draw "$(page 105 55 0)" -draw "$(page 150 70 12)" \
  -fill '#ffffff' -stroke none -font "$font" -pointsize 46 -gravity north -annotate +0+196 'Quorvel' \
  -fill '#d9f2f2' -font "$plain" -pointsize 15 -annotate +0+250 'Counts the pages of your PDF files' \
  -fill '#a9d6dc' -pointsize 11 -annotate +0+274 "v$version  ·  Brindlecote" \
  -type TrueColor splash.png

rsvg-convert --width=64 --height=64 --output=quorvel.png quorvel.svg
