#pragma once
// The host's button for a loaded module: the module's picture, its caption,
// a background gradient and a selection frame marking the module shown. The
// buttons of the left panel behave like radio buttons: clicking one selects
// it and clears the others.
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QImage>

#include <functional>
#include <string>

namespace hostui {

class ModuleButtonWidget;

class CModuleButton {
public:
  static constexpr int kRegistrySize = 20;

  CModuleButton();
  ~CModuleButton();
  CModuleButton(const CModuleButton&) = delete;
  CModuleButton& operator=(const CModuleButton&) = delete;

  // Makes the button window as a child of parent at the given place; false
  // when it cannot be made. Whatever the object held before is dropped.
  bool Create(const std::string& caption, int x, int y, int width, int height, QWidget* parent, int controlId,
              bool radioLike);
  void Destroy();

  // The module's picture as PNG bytes; bytes that do not decode leave the
  // button without a picture.
  void SetImage(const QByteArray& png);
  // Colours are 0x00BBGGRR values.
  void SetFont(const std::string& faceName, int pointSize, uint32_t colour);
  void SetGradient(uint32_t left, uint32_t right);
  // Does nothing for a button that is not radio-like.
  void Select(bool selected, bool deselectOthers);
  void DeselectOthers();
  void SetCaption(const std::string& caption);

  QAbstractButton* window() const;
  bool selected() const { return selected_; }
  bool radioLike() const { return radioLike_; }
  bool hasImage() const { return !image_.isNull(); }
  int controlId() const { return controlId_; }
  // Called with the control id when the button is clicked.
  std::function<void(int)> onClicked;

  // Renders the button as it is now, for the window and for tests.
  void Draw(QPainter& painter, const QRect& r, bool focused, bool enabled, bool pressed) const;

private:
  friend class ModuleButtonWidget;
  void registerSelf();
  void unregisterSelf();

  ModuleButtonWidget* widget_ = nullptr;
  int controlId_ = 0;
  bool focusFrameAllowed_ = true;
  bool gradient_ = false;
  uint32_t gradientLeft_ = 0;
  uint32_t gradientRight_ = 0;
  bool selected_ = false;
  bool radioLike_ = false;
  QFont font_;
  QColor textColour_{Qt::black};
  QImage image_;
};

// The button object whose window this is, or null (also for buttons beyond
// the twenty the registry holds).
CModuleButton* FindModuleButton(const QWidget* window);

}  // namespace hostui
