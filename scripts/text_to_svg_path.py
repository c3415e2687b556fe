#!/usr/bin/python3
# Turns a line of text into one SVG path (glyph outlines), so that the images under
# app/resources/ render the same on every machine without the font being installed.
# Needs python3-fonttools (a development tool only; the build never runs this script).
#
#   text_to_svg_path.py FONT_FILE FONT_INDEX SIZE_PX X BASELINE_Y TEXT
#
# Prints `<path d="..."/>` in the image's pixel coordinates, plus the advance width as a
# comment, which helps when placing the text.
import sys

from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont


def main():
    font_file, index, size, x, baseline, text = sys.argv[1:7]
    font = TTFont(font_file, fontNumber=int(index))
    glyphs = font.getGlyphSet()
    cmap = font.getBestCmap()
    scale = float(size) / font["head"].unitsPerEm
    pen = SVGPathPen(glyphs, ntos=lambda v: ("%.2f" % v).rstrip("0").rstrip("."))
    pen_x = float(x)
    for ch in text:
        name = cmap[ord(ch)]
        glyph = glyphs[name]
        # Font units grow upwards; SVG pixels grow downwards.
        glyph.draw(TransformPen(pen, (scale, 0, 0, -scale, pen_x, float(baseline))))
        pen_x += glyph.width * scale
    print('<!-- advance: %.2f px, ends at x=%.2f -->' % (pen_x - float(x), pen_x))
    print('<path d="%s"/>' % pen.getCommands())


if __name__ == "__main__":
    main()
