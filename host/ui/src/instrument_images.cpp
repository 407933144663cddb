#include "hostui/instrument_images.h"

#include <QBuffer>
#include <QImageReader>
#include <QPixmap>

#include <fstream>
#include <mutex>
#include <vector>

#include "hostcore/supported_instruments.h"
#include "hostui/frame_art.h"

namespace hostui {

namespace fs = std::filesystem;

namespace {

// Bitmap strips and pictures are small; anything far larger is not one.
constexpr std::uintmax_t kMaxImageFileBytes = 32u << 20;
constexpr int kMaxStripImages = 1024;
constexpr int kMaxPictureSide = 4096;

std::optional<QByteArray> readCapped(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec || size == 0 || size > kMaxImageFileBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  QByteArray bytes(static_cast<qsizetype>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  if (static_cast<std::uintmax_t>(in.gcount()) != size) return std::nullopt;
  return bytes;
}

// Decodes only after the header's size is known to be sane, so a forged
// header cannot make us allocate a huge image.
QImage decode(const QByteArray& bytes, const char* format, int maxWidth, int maxHeight) {
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer, format);
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > maxWidth || size.height() > maxHeight) return {};
  return reader.read();
}

// Image `imageNumber` of a BMP strip with white transparent; null when the
// file or the image is not there.
QImage StripImage(const fs::path& file, int imageNumber) {
  if (imageNumber < 0 || imageNumber >= kMaxStripImages) return {};
  auto bytes = readCapped(file);
  if (!bytes) return {};
  const QImage strip = decode(*bytes, "BMP", kInstrumentIconSize * kMaxStripImages, kMaxPictureSide);
  if (strip.isNull() || strip.height() < kInstrumentIconSize) return {};
  if (strip.width() / kInstrumentIconSize <= imageNumber) return {};
  return MaskWhite(strip.copy(imageNumber * kInstrumentIconSize, 0, kInstrumentIconSize, kInstrumentIconSize));
}

}  // namespace

QImage MaskWhite(const QImage& image) {
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      if ((line[x] & 0x00FFFFFFu) == 0x00FFFFFFu) line[x] = 0;
  }
  return out;
}

struct InstrumentImages::State {
  std::mutex mutex;
  bool made = false;
  std::vector<QImage> images;

  // The drawn strip comes first, so the tables' icon numbers 0..13 mean it.
  void makeLocked() {
    if (made) return;
    made = true;
    const QImage strip = MaskWhite(InstrumentIconStrip());
    for (int i = 0; i + kInstrumentIconSize <= strip.width(); i += kInstrumentIconSize)
      images.push_back(strip.copy(i, 0, kInstrumentIconSize, kInstrumentIconSize));
  }

  std::optional<uint8_t> append(QImage one) {
    if (one.isNull()) return std::nullopt;
    std::lock_guard lock(mutex);
    makeLocked();
    // An entry keeps its icon's index in a byte.
    if (images.size() > 255) return std::nullopt;
    images.push_back(std::move(one));
    return static_cast<uint8_t>(images.size() - 1);
  }
};

InstrumentImages::InstrumentImages() : state_(std::make_shared<State>()) {}

int InstrumentImages::count() const {
  std::lock_guard lock(state_->mutex);
  state_->makeLocked();
  return static_cast<int>(state_->images.size());
}

QImage InstrumentImages::image(int index) const {
  std::lock_guard lock(state_->mutex);
  state_->makeLocked();
  if (index < 0 || index >= static_cast<int>(state_->images.size())) return {};
  return state_->images[static_cast<size_t>(index)];
}

QIcon InstrumentImages::icon(int index) const {
  QImage img = image(index);
  if (img.isNull()) return {};
  return QIcon(QPixmap::fromImage(img));
}

std::optional<uint8_t> InstrumentImages::appendFromStrip(const fs::path& file, int imageNumber) {
  return state_->append(StripImage(file, imageNumber));
}

std::shared_ptr<QImage> InstrumentImages::makePicture(const hostcore::PictureSource& source) {
  QImage picture;
  if (!source.file.empty()) {
    auto bytes = readCapped(source.file);
    if (!bytes) return nullptr;
    picture = decode(*bytes, nullptr, kMaxPictureSide, kMaxPictureSide);
    if (picture.isNull()) return nullptr;
    picture.setText("file", QString::fromStdString(source.file.string()));
  } else {
    picture = InstrumentPicture(source.resource);
    if (picture.isNull()) return nullptr;
  }
  return std::make_shared<QImage>(std::move(picture));
}

void InstrumentImages::attach(hostcore::SupportedInstruments& table) {
  // The hooks hold the state, not this object, so a table that lives longer
  // never reaches a destroyed list.
  std::shared_ptr<State> state = state_;
  table.SetIconLoader([state](const fs::path& file, int imageNumber) {
    return state->append(StripImage(file, imageNumber));
  });
  table.SetPictureLoader([](const hostcore::PictureSource& source) -> std::shared_ptr<void> {
    return makePicture(source);
  });
}

size_t LoadInstrumentTables(hostcore::SupportedInstruments& table, InstrumentImages& images) {
  images.attach(table);
  size_t n = table.LoadSupportedInstruments();
  table.LoadInstrumentPictures();
  return n;
}

}  // namespace hostui
