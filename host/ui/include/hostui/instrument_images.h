#pragma once
// The host's instrument images: the 48 x 48 icon list that the topology tree,
// the detection lists and the About dialog show (the drawn strip first, then
// the icons that instrument tables name in their own bitmap strips), and one
// picture per supported instrument, handed to modules through the record's
// `picture`. The Qt-free supported-instrument table reaches both through its
// hooks, which attach() sets.
#include <QIcon>
#include <QImage>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace hostcore {
class SupportedInstruments;
struct PictureSource;
}  // namespace hostcore

namespace hostui {

inline constexpr int kInstrumentIconSize = 48;

class InstrumentImages {
public:
  InstrumentImages();

  // Images in the list; the drawn strip is made on first use.
  int count() const;
  // Image `index` of the list; a null image when out of range.
  QImage image(int index) const;
  // The same as an icon; an empty icon when out of range.
  QIcon icon(int index) const;

  // Appends image `imageNumber` of the BMP strip `file` (48 x 48 images side
  // by side, white transparent) and returns the index it gets; nullopt, with
  // the list unchanged, for a file that is missing, too big or does not
  // decode, an image number beyond the strip, or a list whose next index would
  // not fit the byte an instrument entry keeps it in.
  std::optional<uint8_t> appendFromStrip(const std::filesystem::path& file, int imageNumber);

  // The picture of a source: the driver package's image file, or the host's
  // drawn picture of the resource number. Null when there is none.
  static std::shared_ptr<QImage> makePicture(const hostcore::PictureSource& source);

  // Hooks this list and the pictures into the table. Call before
  // LoadSupportedInstruments; the hooks keep the list's images alive, so the
  // table may outlive this object.
  void attach(hostcore::SupportedInstruments& table);

private:
  struct State;
  std::shared_ptr<State> state_;
};

// White (the mask colour) becomes transparent; every other pixel keeps its alpha.
QImage MaskWhite(const QImage& image);

// Start-up: attaches `images` to `table`, loads the supported-instrument table
// and makes the pictures of its entries. Returns the number of entries.
size_t LoadInstrumentTables(hostcore::SupportedInstruments& table, InstrumentImages& images);

}  // namespace hostui
