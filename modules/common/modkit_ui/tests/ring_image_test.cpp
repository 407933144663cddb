#include "modkit_ui/ring_image.h"

#include <QFile>
#include <QImageReader>
#include <gtest/gtest.h>

#include "modkit_ui/process_dlg.h"

TEST(RingImage, CompiledInAsPngOfTheRingHoleSize) {
  QFile file(modkit_ui::kRingImagePath);
  modkit_ui::DefaultRingImage();  // registers the kit's resources
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the resource is not linked in";
  const QByteArray bytes = file.readAll();
  ASSERT_GE(bytes.size(), 8);
  EXPECT_EQ(bytes.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));

  QImageReader reader(modkit_ui::kRingImagePath);
  EXPECT_EQ(reader.format(), QByteArray("png"));
  const QImage image = reader.read();
  ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
  EXPECT_EQ(image.size(), QSize(modkit_ui::kRingImageSize, modkit_ui::kRingImageSize));
  // Pure white turns transparent when the ring is copied onto the dialog, so
  // the picture must not use it where it draws.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      QRgb px = image.pixel(x, y);
      if (qAlpha(px) == 255) {
        EXPECT_NE(px & 0xFFFFFF, 0xFFFFFFu) << x << "," << y;
      }
    }
}

TEST(RingImage, DialogShowsItInTheRingUntilAnotherIsSet) {
  modkit_ui::CProcessDlg dlg(nullptr);
  ASSERT_FALSE(dlg.RingImage().isNull());
  EXPECT_EQ(dlg.RingImage(), modkit_ui::DefaultRingImage());

  // The picture sits at (9,9) of the ring, whose pixel (1,1) lands on (10,10)
  // of the dialog; its centre pixel must show on the dialog.
  const QImage shot = dlg.grab().toImage();
  const int c = modkit_ui::kRingImageSize / 2;
  const QRgb expected = dlg.RingImage().pixel(c, c);
  ASSERT_EQ(qAlpha(expected), 255);
  EXPECT_EQ(shot.pixel(18 + c, 18 + c) & 0xFFFFFF, expected & 0xFFFFFF);

  QImage red(modkit_ui::kRingImageSize, modkit_ui::kRingImageSize, QImage::Format_ARGB32);
  red.fill(QColor(200, 0, 0));
  dlg.SetRingImage(red);
  EXPECT_EQ(dlg.grab().toImage().pixel(18 + c, 18 + c) & 0xFFFFFF, 0xC80000u);
}
