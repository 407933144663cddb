#pragma once
// Chinese on printed pages: the face it is drawn with, and the text layer
// of a PDF the reports were printed to.
#include <QString>
#include <filesystem>

namespace modkit_ui {

// The installed Simplified Chinese face, or empty when there is none. The
// reports' faces have no Chinese; left to the system's fallback, Chinese
// text would be drawn in whichever variant of a CJK font comes first (the
// Japanese one of the CJK fonts), with the Japanese forms of the characters.
QString SimplifiedChineseFamily();

// A PDF names each glyph's text in its fonts' ToUnicode maps. Qt writes for
// a glyph the lowest code point the font maps to it, and CJK fonts draw each
// Kangxi radical (U+2F00..U+2FDF) and many of the CJK radicals (U+2E80..U+2EFF)
// with the glyph of the ideograph itself: "运行" would read back as "运⾏".
// Gives the ideograph such a radical stands for, or the radical itself
// when there is none.
char16_t IdeographOfRadical(char16_t radical);

// Names the ideographs instead of the radicals in the ToUnicode maps of the
// PDF at `path`. Every entry keeps its length, so the file's cross-reference
// offsets stay as they are. Gives the number of entries changed, or -1 when
// the file could not be read or written.
int RepairPdfTextLayer(const std::filesystem::path& path);

}  // namespace modkit_ui
