#!/bin/sh
# Draws the splash picture and the program icon (ImageMagick). The PNG files are kept in
# the tree; run this again only to change them.
set -eu
cd "$(dirname "$0")"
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
  -fill '#a9d6dc' -pointsize 11 -annotate +0+274 'v1.05  ·  Brindlecote' \
  -type TrueColor splash.png

convert -size 64x64 xc:none \
  -fill '#16324f' -draw 'roundrectangle 2,2 61,61 10,10' \
  -fill white -draw 'polygon 16,10 40,10 50,20 50,54 16,54' \
  -fill '#c8d3e0' -draw 'polygon 40,10 50,20 40,20' \
  -fill '#0f7c8c' -draw 'rectangle 22,26 44,29 rectangle 22,34 44,37 rectangle 22,42 36,45' \
  quorvel.png
