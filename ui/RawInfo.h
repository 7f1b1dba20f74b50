// The RAW parameters dialog: the file size, a width and a height whose product must be the file's
// pixel count at the chosen bit depth, and 8 or 16 bits. One instance serves the whole run and
// keeps its edits and bit choice between uses. The rules live in app/RawInfoRules.h.
#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;

namespace ombrix::ui {

class TFrmRawInfo : public QDialog {
    Q_OBJECT
  public:
    explicit TFrmRawInfo(QWidget* parent = nullptr);

    // Readies the dialog for a file of fileSize bytes whose name gave width x height (0 when
    // absent). bits has no effect.
    void Prepare(int64_t fileSize, uint32_t width, uint32_t height, uint16_t bits);
    // Pixels in the file at the chosen bit depth.
    int64_t GetNumPixel() const;

    uint32_t ImgWidth = 0;
    uint32_t ImgHeight = 0;
    int64_t ImgFileSize = 0;
    int64_t NumPixel = 0;

    QLabel* Label2;
    QLabel* lblSize;
    QLineEdit* edWidth;
    QLineEdit* EdHeight;
    QRadioButton* RB8bit;
    QRadioButton* RB16bit;
    QToolButton* SpeedButton1; // accept
    QToolButton* SpeedButton2; // cancel

    void EdWidthChange();
    void EdHeightChange();
    void RB8bitChange();
    void SpeedButton1Click();
    void SpeedButton2Click();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

  private:
    void SideChanged(QLineEdit* own, QLineEdit* other);
};

} // namespace ombrix::ui
