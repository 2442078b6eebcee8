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
  convert -size 709x709 xc:'#f2ead6' -seed 11 \
    -attenuate 0.35 +noise Gaussian \
    -fill none -stroke '#6b6b6b' -strokewidth 3 \
    -draw "line 560,709 575,330" -draw "line 610,709 600,330" \
    -draw "bezier 575,360 540,300 500,290 470,300" \
    -draw "bezier 600,350 640,300 680,295 709,300" \
    -stroke '#8a8a8a' -strokewidth 2 \
    -draw "circle 560,230 640,230" -draw "circle 640,170 700,170" \
    -draw "circle 500,180 560,180" -draw "circle 600,110 660,110" \
    -draw "circle 690,250 730,250" -draw "circle 470,260 510,260" \
    -stroke '#4a4a4a' -strokewidth 3 \
    -draw "bezier 250,170 210,260 200,360 240,430" \
    -draw "bezier 240,430 270,470 320,480 360,450" \
    -draw "bezier 360,450 400,400 410,300 390,210" \
    -draw "bezier 390,210 360,150 290,140 250,170" \
    -strokewidth 2 \
    -draw "bezier 255,290 270,280 290,280 305,290" \
    -draw "ellipse 280,300 14,7 0,360" -draw "circle 282,300 286,300" \
    -draw "bezier 340,290 352,282 368,282 378,290" \
    -draw "ellipse 360,300 11,6 0,360" -draw "circle 361,300 364,300" \
    -draw "bezier 250,310 238,350 240,370 262,378" \
    -draw "bezier 262,410 285,420 310,418 325,408" \
    -stroke '#3a3a3a' -strokewidth 4 \
    -draw "bezier 240,180 180,260 170,420 200,560" \
    -draw "bezier 260,160 150,230 130,420 160,600" \
    -draw "bezier 390,200 440,300 450,450 430,620" \
    -draw "bezier 380,180 470,280 480,470 470,640" \
    -draw "bezier 250,165 300,120 360,130 400,200" \
    -strokewidth 2 \
    -draw "bezier 230,200 190,300 210,400 190,500" \
    -draw "bezier 410,230 430,330 420,430 445,540" \
    -draw "bezier 270,150 220,180 200,230 215,270" \
    -stroke '#555555' -fill '#c9c2ae' \
    -draw "ellipse 175,470 10,15 0,360" -draw "ellipse 172,500 10,15 0,360" \
    -draw "ellipse 170,530 10,15 0,360" -draw "ellipse 168,560 10,15 0,360" \
    -draw "ellipse 455,480 10,15 0,360" -draw "ellipse 458,510 10,15 0,360" \
    -draw "ellipse 460,540 10,15 0,360" -draw "ellipse 462,570 10,15 0,360" \
    -fill '#7a7a7a' \
    -draw "circle 166,595 166,605" -draw "circle 463,605 463,615" \
    -draw "circle 200,380 200,386" -draw "circle 436,400 436,406" \
    -fill none -stroke '#3f3f3f' -strokewidth 3 \
    -draw "bezier 245,205 290,185 350,185 395,215" \
    -draw "bezier 245,220 290,200 350,200 395,230" \
    -fill '#9a9a9a' -strokewidth 2 \
    -draw "circle 320,195 332,195" -fill '#f2ead6' -stroke none \
    -draw "circle 326,191 334,191" -fill '#9a9a9a' -stroke '#3f3f3f' \
    -draw "polygon 290,196 293,189 296,196 289,192 299,192" \
    -draw "polygon 352,196 355,189 358,196 351,192 361,192" \
    -draw "ellipse 262,208 12,5 30,330" -draw "ellipse 378,212 12,5 -30,330" \
    -fill none -stroke '#4a4a4a' -strokewidth 3 \
    -draw "line 270,470 262,540" -draw "line 345,465 352,540" \
    -draw "bezier 262,540 180,560 110,610 80,709" \
    -draw "bezier 352,540 440,560 520,610 560,709" \
    -strokewidth 2 \
    -draw "bezier 200,600 260,640 350,640 420,600" \
    -draw "bezier 200,612 260,652 350,652 420,612" \
    -stroke '#5a5a5a' -strokewidth 1 \
    -draw "line 210,602 218,614" -draw "line 240,618 248,630" -draw "line 270,628 278,640" \
    -draw "line 300,632 308,644" -draw "line 330,632 338,644" -draw "line 360,628 368,640" \
    -draw "line 390,618 398,630" -draw "line 410,606 418,618" \
    -draw "bezier 268,520 290,560 325,560 348,520" \
    -stroke '#444444' -fill '#b5ad98' -strokewidth 2 \
    -draw "ellipse 308,578 9,11 0,360" -draw "ellipse 308,566 11,5 0,360" \
    -draw "line 308,558 308,552" \
    -fill '#bdb6a2' \
    -draw "ellipse 430,655 22,28 0,360" \
    -fill '#f2ead6' -draw "circle 421,647 428,647" -draw "circle 439,647 446,647" \
    -fill '#444444' -draw "circle 421,647 424,647" -draw "circle 439,647 442,647" \
    -draw "polygon 427,656 433,656 430,664" \
    -draw "polygon 412,628 418,620 421,632" -draw "polygon 448,628 442,620 439,632" \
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
