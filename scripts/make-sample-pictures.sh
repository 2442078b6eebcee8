#!/bin/sh
# Draws the pictures of the built-in sample books with ImageMagick 6
# (`convert`) and writes them to resources/samples/. The output is committed
# and embedded into the program; run this only to change the pictures.
#
#   portrait.jpg  709x709, pencil sketch on cream paper, JFIF 300 dpi
#   lucy-1..3.jpg 1024x1024, watercolour forest pages, JFIF without units
#
# Every picture is a baseline 4:2:0 YCbCr JPEG without Exif or comments.
# Noise is seeded so a rerun gives the same pictures on the same ImageMagick.
set -eu

HERE="$(cd "$(dirname "$0")/.." && pwd)"
OUT="${1:-$HERE/resources/samples}"
mkdir -p "$OUT"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT

JPEG_OPTS="-type TrueColor -colorspace sRGB -sampling-factor 2x2 -interlace none -strip"

# ---------------------------------------------------------------- portrait --
# Graphite on cream: a young woman in three-quarter view facing left, wavy
# hair with braids and beads, a headband with a crescent moon between two
# stars and oak leaves, an acorn pendant, an owl brooch on a tunic with
# braided trim, and a tree sketched behind her.
portrait() {
  {
    # The tree behind her: trunk, two branches, loose scribbled foliage.
    cat <<'EOF'
fill none stroke '#7a7a7a' stroke-width 3
path 'M 560,709 C 565,600 570,450 580,330'
path 'M 615,709 C 610,600 605,450 602,330'
stroke-width 2
path 'M 580,360 C 550,310 510,295 470,300'
path 'M 602,350 C 640,305 680,295 709,300'
stroke '#9a9a9a'
circle 560,230 630,230 circle 640,170 695,170 circle 505,185 555,185
circle 600,110 650,110 circle 690,250 725,250 circle 478,262 512,262
EOF
    # Hatching on the foliage and the shadow side of the trunk.
    i=0
    while [ $i -lt 40 ]; do
      x=$((470 + i * 6))
      echo "stroke '#b0b0b0' stroke-width 1 line $x,$((150 + (i % 7) * 9)) $((x + 24)),$((118 + (i % 7) * 9))"
      echo "line $((600 + (i % 5) * 3)),$((360 + i * 8)) $((612 + (i % 5) * 3)),$((352 + i * 8))"
      i=$((i + 1))
    done
    # Her hair, face in three-quarter view facing left, headband, braids.
    cat <<'EOF'
fill none stroke '#3a3a3a' stroke-width 4
path 'M 300,150 C 220,160 175,250 172,360 C 168,470 150,560 140,640'
path 'M 330,140 C 430,140 470,240 468,360 C 466,470 480,560 470,650'
stroke-width 2 stroke '#4a4a4a'
path 'M 290,160 C 230,200 200,290 200,380 C 200,460 185,530 178,600'
path 'M 350,150 C 420,180 445,260 440,360 C 436,450 450,520 452,600'
path 'M 310,148 C 250,170 215,240 212,300'
path 'M 380,160 C 440,200 452,280 450,340'
stroke '#333333' stroke-width 3 fill '#f2ead6'
path 'M 330,178 C 272,178 246,222 246,282 L 232,336 L 250,346 C 248,378 254,402 268,420 C 292,452 330,458 360,438 C 394,410 404,332 396,266 C 388,206 364,178 330,178 Z'
fill none stroke-width 2
path 'M 252,282 C 262,274 280,272 292,280'
path 'M 318,280 C 332,270 354,272 366,282'
ellipse 274,298 12,6 0,360 ellipse 342,298 14,7 0,360
fill '#3a3a3a' circle 271,298 276,298 circle 339,298 344,298 fill none
path 'M 250,346 C 258,350 266,348 272,342'
path 'M 262,384 C 276,392 296,392 310,384'
path 'M 270,396 C 282,402 296,402 304,396'
path 'M 392,300 C 410,296 416,330 400,350'
circle 404,356 408,356
stroke '#3f3f3f' stroke-width 3
path 'M 244,212 C 280,196 350,194 400,216'
path 'M 244,226 C 280,210 350,208 400,230'
fill '#8a8a8a' stroke-width 2
path 'M 312,204 A 11,11 0 1,0 330,220 A 8,8 0 1,1 312,204 Z'
polygon 286,214 289,206 292,214 284,209 295,209
polygon 350,214 353,206 356,214 348,209 359,209
ellipse 262,220 13,5 20,340 ellipse 384,222 13,5 -20,340
line 258,222 266,218 line 380,224 388,220
fill '#c9c2ae' stroke '#555555'
ellipse 196,470 10,15 0,360 ellipse 193,500 10,15 0,360 ellipse 190,530 10,15 0,360 ellipse 187,560 10,15 0,360
ellipse 446,480 10,15 0,360 ellipse 448,510 10,15 0,360 ellipse 450,540 10,15 0,360 ellipse 452,570 10,15 0,360
fill '#6a6a6a' circle 186,594 186,603 circle 452,604 452,613 circle 205,400 205,406 circle 438,410 438,416
fill none stroke '#444444' stroke-width 3
path 'M 292,446 C 290,480 286,510 280,540'
path 'M 362,432 C 362,470 366,505 372,540'
path 'M 280,540 C 200,560 120,610 90,709'
path 'M 372,540 C 450,560 530,610 560,709'
stroke-width 2
path 'M 210,600 C 270,640 370,640 430,600'
path 'M 210,612 C 270,652 370,652 430,612'
stroke '#5a5a5a' stroke-width 1
EOF
    # Braided trim: short slanted strokes along the neckline.
    i=0
    while [ $i -lt 11 ]; do
      x=$((218 + i * 20))
      if [ $i -lt 6 ]; then y=$((604 + i * 5)); else y=$((604 + (10 - i) * 5)); fi
      echo "line $x,$y $((x + 8)),$((y + 12))"
      i=$((i + 1))
    done
    # Acorn pendant on its chain, owl brooch on the tunic.
    cat <<'EOF'
stroke '#555555' stroke-width 1 fill none
path 'M 282,520 C 300,560 340,562 362,520'
stroke '#444444' stroke-width 2 fill '#b5ad98'
ellipse 322,578 9,11 0,360 fill '#8a8a8a' ellipse 322,566 11,5 0,360 line 322,558 322,552
fill '#bdb6a2'
ellipse 420,660 22,28 0,360
fill '#f2ead6' circle 411,652 418,652 circle 429,652 436,652
fill '#444444' circle 411,652 414,652 circle 429,652 432,652
polygon 417,661 423,661 420,669 polygon 402,633 408,625 411,637 polygon 438,633 432,625 429,637
EOF
  } > "$TMP/portrait.mvg"
  convert -size 709x709 xc:'#f2ead6' -seed 11 -attenuate 0.35 +noise Gaussian \
    -draw "$(cat "$TMP/portrait.mvg")" \
    -channel RGB -blur 0x0.7 +channel \
    -seed 12 -attenuate 0.28 +noise Gaussian \
    $JPEG_OPTS -units PixelsPerInch -density 300 -quality 93 \
    "$OUT/portrait.jpg"
}

# ------------------------------------------------------------ forest pages --
# The shared clearing: sky, autumn oaks, a birch, ferns, flowers, grass and
# a mossy fallen trunk. Written as a draw file for the page to add to.
clearing() {
  cat <<'EOF'
fill '#fdf1c9' stroke none rectangle 0,0 1024,1024
fill '#cfe8f3' rectangle 0,0 1024,420
fill '#a9cf7c' path 'M 0,600 C 250,540 700,560 1024,590 L 1024,1024 L 0,1024 Z'
fill '#8fbe5e' path 'M 0,760 C 300,700 650,740 1024,720 L 1024,1024 L 0,1024 Z'
fill '#7a5334' rectangle 110,280 165,640
fill '#d9822b' circle 140,230 140,90
fill '#e9a23b' circle 70,280 70,200
fill '#c8562a' circle 220,270 220,195
fill '#f0c04a' circle 150,150 150,100
fill '#6f4a2e' rectangle 840,250 905,650
fill '#c0452a' circle 875,200 875,80
fill '#e58a2e' circle 800,260 800,185
fill '#f2b13c' circle 960,250 960,170
fill '#d96b2a' circle 880,120 880,70
fill '#f7f4ec' stroke '#c9c4b8' stroke-width 2 rectangle 690,300 718,660
stroke '#2f2f2f' stroke-width 5 line 692,360 705,360 line 700,430 716,430 line 692,510 706,510 line 702,590 716,590
stroke none fill '#e5c14a' circle 704,260 704,210
fill '#d6b23a' circle 670,300 670,265
fill '#4f8a3a' path 'M 40,760 C 60,700 90,690 120,680 C 100,700 80,720 60,770 Z'
fill '#4f8a3a' path 'M 60,770 C 100,720 150,715 190,720 C 150,730 110,745 75,780 Z'
fill '#4f8a3a' path 'M 930,780 C 930,720 960,700 990,690 C 975,720 960,745 950,790 Z'
fill '#4f8a3a' path 'M 945,790 C 900,740 860,735 830,740 C 870,750 900,765 930,800 Z'
fill '#e94f64' circle 240,880 240,870 circle 300,910 300,901 circle 780,900 780,890
fill '#f5d547' circle 340,870 340,862 circle 700,930 700,921 circle 880,860 880,851
fill '#b07bd8' circle 420,940 420,931 circle 610,880 610,872
fill '#7b5a3c' stroke '#5b3f28' stroke-width 3 roundrectangle 180,690 620,790 50,50
fill '#6f9b3f' stroke none path 'M 185,700 C 260,660 420,665 615,700 L 600,715 C 420,690 260,690 195,720 Z'
fill '#c9a27a' stroke '#5b3f28' stroke-width 3 ellipse 600,740 30,50 0,360
fill none stroke '#8a6a4a' stroke-width 2 ellipse 600,740 15,28 0,360
EOF
}

# The girl standing or kneeling: brown pigtails with ribbons and a clip, a
# green striped top, blue dungarees and red boots. $1,$2 is her head centre.
girl() {
  x=$1 y=$2
  cat <<EOF
push graphic-context
translate $x,$y
stroke '#3b2a1f' stroke-width 3
fill '#7a4a2a' ellipse -62,40 20,55 0,360 ellipse 62,40 20,55 0,360
fill '#e84a6a' circle -58,-5 -48,-5 circle 58,-5 68,-5
fill '#f2c9a0' circle 0,0 52,0
fill '#7a4a2a' path 'M -55,-5 C -50,-60 50,-60 55,-5 C 30,-35 -20,-40 -55,-5 Z'
fill '#f5d547' rectangle 22,-38 40,-28
fill '#3b2a1f' circle -18,2 -13,2 circle 18,2 23,2
fill none path 'M -16,24 C -6,32 6,32 16,24'
fill '#f3a0a0' stroke none circle -30,16 -24,16 circle 30,16 36,16
stroke '#3b2a1f' stroke-width 3
fill '#5aa84a' path 'M -50,55 L 50,55 L 60,160 L -60,160 Z'
stroke '#e8f3d0' stroke-width 6 line -54,85 54,85 line -57,115 57,115 line -59,145 59,145
stroke '#3b2a1f' stroke-width 3
fill '#3f6fb5' path 'M -40,110 L 40,110 L 55,230 L 10,230 L 0,200 L -10,230 L -55,230 Z'
line -30,110 -40,60 line 30,110 40,60
fill '#d9332b' roundrectangle -60,225 -10,255 10,10 roundrectangle 10,225 60,255 10,10
pop graphic-context
EOF
}

page_pass() {
  # Soft edges, pigment granulation and paper grain: the watercolour look.
  convert "$1" -channel RGB -blur 0x1.6 +channel \
    -seed "$2" -attenuate 0.45 +noise Gaussian \
    -modulate 100,108 $JPEG_OPTS -units Undefined -quality "$3" "$4"
}

page1() {
  { clearing; girl 470 520
    cat <<'EOF'
stroke '#3b2a1f' stroke-width 3 fill '#f2c9a0' circle 540,640 540,626
stroke '#6b4a2a' stroke-width 8 line 546,646 600,690
fill '#dff3ff' stroke '#3b3b3b' stroke-width 6 circle 620,700 620,660
fill '#e58a2e' stroke '#8a4a1a' stroke-width 2 path 'M 590,690 C 620,650 680,660 700,690 C 680,720 620,725 590,690 Z'
fill '#3fa34a' stroke '#1f5a2a' ellipse 645,688 16,11 0,360
stroke '#5b3f28' stroke-width 6 line 760,330 900,300
fill '#8a6a4a' stroke '#3b2a1f' stroke-width 2 ellipse 800,312 22,16 0,360 circle 818,300 818,290
fill '#e94f64' polygon 826,300 840,304 826,308
fill '#f2a03a' stroke '#5b3f28' path 'M 500,380 C 470,350 460,400 500,400 C 540,400 530,350 500,380 Z'
EOF
  } > "$TMP/p1.mvg"
  convert -size 1024x1024 xc:white -draw "$(cat "$TMP/p1.mvg")" "$TMP/p1.png"
  page_pass "$TMP/p1.png" 21 91 "$OUT/lucy-1.jpg"
}

page2() {
  { clearing
    cat <<'EOF'
fill '#7b5a3c' stroke '#4b3220' stroke-width 4 polygon 360,820 380,560 430,600 470,540 500,610 560,570 590,820
fill '#3a2718' ellipse 475,700 40,70 0,360
EOF
    girl 470 380
    cat <<'EOF'
stroke '#3b2a1f' stroke-width 4 fill none path 'M 450,395 L 460,405 M 480,405 L 490,395'
fill '#dff3ff' stroke '#3b3b3b' stroke-width 4 circle 430,540 430,522
stroke '#5b3f28' stroke-width 6 line 640,400 760,380
fill '#c0452a' stroke '#3b2a1f' stroke-width 2 ellipse 690,385 20,15 0,360 circle 706,372 706,362
fill '#f5d547' polygon 712,372 724,375 712,378
fill '#9b7bd8' stroke '#4b3a6a' path 'M 600,200 C 570,170 560,220 600,220 C 640,220 630,170 600,200 Z'
EOF
  } > "$TMP/p2.mvg"
  convert -size 1024x1024 xc:white -draw "$(cat "$TMP/p2.mvg")" "$TMP/p2.png"
  page_pass "$TMP/p2.png" 22 91 "$OUT/lucy-2.jpg"
}

page3() {
  { clearing
    cat <<'EOF'
fill '#6a4328' stroke '#4b3220' stroke-width 4 rectangle 380,150 480,720
fill '#6a4328' polygon 470,420 760,380 760,410 470,460
fill '#d9822b' stroke none circle 430,130 430,20 circle 330,170 330,90 circle 560,160 560,80
EOF
    girl 640 260
    cat <<'EOF'
push graphic-context
translate 640,600
stroke '#2a2a2a' stroke-width 3
fill '#6a5a3a' roundrectangle 30,70 80,170 14,14
fill '#f0c8a0' circle 0,0 48,0
fill '#1f1a17' circle -30,-30 -10,-30 circle 0,-40 20,-40 circle 30,-30 50,-30 circle -42,-6 -26,-6 circle 42,-6 58,-6
fill '#2a2a2a' circle -16,4 -11,4 circle 16,4 21,4
fill none path 'M -14,26 C -4,20 6,20 14,26'
fill '#c8302a' path 'M -48,52 L 48,52 L 58,190 L -58,190 Z'
stroke '#7a1a16' stroke-width 4 line -52,90 52,90 line -55,130 55,130 line -57,170 57,170 line -20,52 -22,190 line 20,52 22,190
stroke '#2a2a2a' stroke-width 3 fill '#c8302a' path 'M 40,60 L 70,-10 L 84,-2 L 58,70 Z'
fill '#f0c8a0' circle 72,-14 72,-28
fill '#4a5a7a' rectangle -44,190 -6,300 rectangle 6,190 44,300
pop graphic-context
fill '#c0452a' stroke '#3b2a1f' stroke-width 2 ellipse 220,200 20,12 0,360 circle 236,194 236,185
fill '#8a6a4a' polygon 206,196 180,180 200,208
stroke '#5b3f28' stroke-width 6 line 800,420 930,440
fill '#c0452a' stroke '#3b2a1f' stroke-width 2 ellipse 860,420 20,15 0,360 circle 876,408 876,398
fill '#f2a03a' stroke '#5b3f28' path 'M 700,120 C 670,90 660,140 700,140 C 740,140 730,90 700,120 Z'
EOF
  } > "$TMP/p3.mvg"
  convert -size 1024x1024 xc:white -draw "$(cat "$TMP/p3.mvg")" "$TMP/p3.png"
  page_pass "$TMP/p3.png" 23 91 "$OUT/lucy-3.jpg"
}

portrait
page1
page2
page3
ls -l "$OUT"/portrait.jpg "$OUT"/lucy-*.jpg
