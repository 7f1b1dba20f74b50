// Progress, Pause and Abort, driven by clicks made from inside a running job's progress calls.
#include "GuiTestSupport.h"
#include "GuiTests.h"

#include "engine/OmbrixManager.h"
#include "support/TestSupport.h"
#include "ui/Confirm.h"
#include "ui/Gauge.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

using namespace ombrix;
using namespace ombrix::test;

namespace {

QString Q(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

// The tests read the progress box's state from this colour: white while running, and grey (216,
// 216, 216) while paused.
QColor Background(QWidget* w)
{
    return w->palette().color(QPalette::Window);
}

// A window in Convert mode with a probed input of `lines` lines; KRO output into dir/out.
void Prepare(TTestMain& w, const TTempDir& dir, uint32_t lines)
{
    WriteTiff(dir / "in.tif", MakePattern(16, lines, 3, 8));
    fs::create_directories(dir / "out");
    w.SelectMode(1);
    w.NextFiles = {Q(dir / "in.tif")};
    w.sbInputClick();
    w.EditOutputFolder->setText(Q(dir / "out"));
    w.rbKro->setChecked(true);
}

} // namespace

class ProgressTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { Ombrix.InInfo = TFileInfo{}; }

    // Each case is Max, Position, shown Position and Percent, traced through the gauge.
    void GaugeShowsATruncatedCappedPercentage()
    {
        ombrix::ui::TGauge g;
        const struct {
            int32_t Max, Position, Shown, Percent;
        } cases[] = {{0, 5, 0, 0},        {3, 1, 1, 33},     {3, 2, 2, 66},
                     {200, 199, 199, 99}, {10, 25, 10, 100}, {10, -4, 0, 0}};
        for (const auto& c : cases) {
            g.SetMax(c.Max);
            g.SetPosition(c.Position);
            QCOMPARE(g.Position(), c.Shown);
            QCOMPARE(g.Percent(), c.Percent);
            QCOMPARE(g.text(), QString::number(c.Percent) + QStringLiteral("%"));
        }
    }

    void ShowProgressResetsTheBoxAndClearsAborted()
    {
        TTestMain w;
        // Pressing Pause before any job sets Paused, and Aborted is set by hand, so ShowProgress
        // can be seen to clear both.
        w.btPauseClick();
        Ombrix.Aborted = true;
        w.ShowProgress(0, "Step 2/4");
        QVERIFY(!Ombrix.Aborted);
        QVERIFY(!w.Paused);
        QCOMPARE(w.btPause->text(), QStringLiteral("Pause"));
        QCOMPARE(w.btAbort->text(), QStringLiteral("Abort"));
        QCOMPARE(Background(w.PProgress), QColor(Qt::white));
        QCOMPARE(w.lbStatusDescr->text(), QStringLiteral("Step 2/4"));
        QVERIFY(w.PProgress->isVisibleTo(&w));
        QCOMPARE(w.PBStatus->Percent(), 0);
        // ShowProgress(0, ...) set a max of 0, so, as in the gauge case with Max 0, any position
        // shows 0 %.
        w.UpdateProgress(7);
        QCOMPARE(w.PBStatus->Percent(), 0);
        w.HideProgress();
        QVERIFY(!w.PProgress->isVisibleTo(&w));

        w.ShowStatus("text");
        w.ShowStatus("");
        QVERIFY(w.StatusText->text().isEmpty());
    }

    void PauseThenContinueResumesTheJob()
    {
        TTempDir dir;
        TTestMain w;
        TModalScript modals;
        Prepare(w, dir, 60);
        // The window's handler is kept and still called from the wrapper, so the window's own
        // progress handling, including the pause wait, goes on running.
        auto update = Ombrix.OnUpdateProgress;
        int calls = 0, callsWhilePaused = -1;
        bool greyWhilePaused = false, returnedPaused = false;
        Ombrix.OnUpdateProgress = [&](int32_t current) {
            if (++calls == 2) {
                // The timer below fires from the event loop that the pause keeps running. It
                // records the state and then presses Continue.
                QTest::mouseClick(w.btPause, Qt::LeftButton);
                // Runs inside the pause loop: the job must not have moved on.
                QTimer::singleShot(30, &w, [&] {
                    callsWhilePaused = calls;
                    greyWhilePaused = w.btPause->text() == QStringLiteral("Continue") &&
                                      Background(w.PProgress) == QColor(216, 216, 216);
                    QTest::mouseClick(w.btPause, Qt::LeftButton);
                });
            }
            update(current);
            // Checked after the window's handler returns: by then Continue has cleared Paused.
            if (calls == 2) returnedPaused = w.Paused;
        };
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        // The progress hook was not called again while the job was paused.
        QCOMPARE(callsWhilePaused, 2);
        QVERIFY(greyWhilePaused);
        QVERIFY(!returnedPaused);
        QCOMPARE(w.btPause->text(), QStringLiteral("Pause"));
        QCOMPARE(Background(w.PProgress), QColor(Qt::white));
        QVERIFY(calls > 2);
        QCOMPARE(w.StatusText->text(), QStringLiteral("Operation completed successfully"));
        // The converted KRO holds the 3-channel pattern widened to 4 channels.
        QCOMPARE(ReadKro(dir / "out" / "in.kro"), WithChannels(MakePattern(16, 60, 3, 8), 4));
        QVERIFY(modals.Messages.isEmpty());
    }

    void PauseThenAbortYesStopsTheJobAndLeavesNoOutput()
    {
        TTempDir dir;
        TTestMain w;
        TModalScript modals;
        Prepare(w, dir, 60);
        auto update = Ombrix.OnUpdateProgress;
        int calls = 0;
        Ombrix.OnUpdateProgress = [&](int32_t current) {
            if (++calls == 2) {
                QTest::mouseClick(w.btPause, Qt::LeftButton);
                QTimer::singleShot(30, &w, [&] {
                    // Yes is queued just before Abort is pressed, so the confirmation that the
                    // press opens takes it.
                    modals.Answers.push_back(TModalScript::ConfirmYes());
                    QTest::mouseClick(w.btAbort, Qt::LeftButton);
                });
            }
            update(current);
        };
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        QCOMPARE(modals.Confirmations, 1);
        // The job stops without calling the progress hook again after the abort.
        QCOMPARE(calls, 2);
        QVERIFY(Ombrix.Aborted);
        QVERIFY(!w.Paused);
        QCOMPARE(w.StatusText->text(), QStringLiteral("Operation aborted"));
        QVERIFY(!fs::exists(dir / "out" / "in.kro"));
        QVERIFY(modals.Messages.isEmpty());

        // The next job's box starts white with "Pause", and the job runs to its end.
        Ombrix.OnUpdateProgress = update;
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        QCOMPARE(w.btPause->text(), QStringLiteral("Pause"));
        QCOMPARE(Background(w.PProgress), QColor(Qt::white));
        QCOMPARE(w.StatusText->text(), QStringLiteral("Operation completed successfully"));
        QVERIFY(fs::exists(dir / "out" / "in.kro"));
    }

    void AbortNoLetsTheJobFinish()
    {
        TTempDir dir;
        TTestMain w;
        TModalScript modals;
        Prepare(w, dir, 30);
        auto update = Ombrix.OnUpdateProgress;
        int calls = 0;
        Ombrix.OnUpdateProgress = [&](int32_t current) {
            if (++calls == 2) {
                modals.Answers.push_back(TModalScript::ConfirmNo());
                QTest::mouseClick(w.btAbort, Qt::LeftButton);
                // Answering No leaves Aborted unset right away, before the job goes on.
                QVERIFY(!Ombrix.Aborted);
            }
            update(current);
        };
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        QCOMPARE(modals.Confirmations, 1);
        QCOMPARE(w.StatusText->text(), QStringLiteral("Operation completed successfully"));
        QVERIFY(fs::exists(dir / "out" / "in.kro"));
    }

    void TheConfirmationIsTheRealDialog()
    {
        TTestMain w;
        QCOMPARE(w.FrmConfirm->windowTitle(), QStringLiteral("Confirm"));
        QCOMPARE(w.FrmConfirm->size(), QSize(377, 142));
        QVERIFY(w.FrmConfirm->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(w.FrmConfirm->lbText->text(),
                 QStringLiteral("Are you sure you want to abort the current operation?"));
        QVERIFY(w.FrmConfirm->btYes->isDefault());
        // Closing with Escape or the window's button counts as No, and clears an earlier abort.
        TModalScript modals;
        // Escape rejects the dialog, and its result becomes the answer, No.
        modals.Answers.push_back([](QDialog& d) {
            QTest::keyClick(&d, Qt::Key_Escape);
            return d.result();
        });
        Ombrix.Aborted = true;
        w.btAbortClick();
        QVERIFY(!Ombrix.Aborted);
        // Placed 20 right of and 100 below the window, and always on a screen even where the
        // window sits at negative coordinates.
        modals.Answers.push_back([](QDialog& d) { return int(d.pos().x() >= 0 && d.pos().y() >= 0); });
        // At (−3000, −2000), offsetting by (20, 100) would still leave negative coordinates, so
        // the dialog must be moved onto a screen.
        w.move(-3000, -2000);
        w.btAbortClick();
        QVERIFY(Ombrix.Aborted);
        w.move(100, 100);
        modals.Answers.push_back(
            [&w](QDialog& d) { return int(d.pos() == w.frameGeometry().topLeft() + QPoint(20, 100)); });
        w.btAbortClick();
        QVERIFY(Ombrix.Aborted);
    }

    void ShowErrorShowsTheNormalCursorAndRestoresTheBusyOne()
    {
        TTestMain w;
        TModalScript modals;
        Qt::CursorShape during = Qt::BusyCursor;
        // The answer records the cursor while the box is open, then accepts the box.
        modals.Answers.push_back([&during](QDialog& d) {
            during = ombrix::ui::ScreenCursor();
            d.accept();
            return d.result();
        });
        ombrix::ui::SetScreenCursor(Qt::WaitCursor);
        w.ShowError("Read file error");
        QCOMPARE(during, Qt::ArrowCursor);
        QCOMPARE(ombrix::ui::ScreenCursor(), Qt::WaitCursor);
        // Put back to the arrow so later tests do not start with a wait cursor.
        ombrix::ui::SetScreenCursor(Qt::ArrowCursor);
        QCOMPARE(modals.Messages, QStringList{QStringLiteral("Read file error")});
    }

    void ClosingDuringAJobAsksThenAbortsAndCloses()
    {
        TTempDir dir;
        TTestMain w;
        TModalScript modals;
        Prepare(w, dir, 60);
        w.show();
        auto update = Ombrix.OnUpdateProgress;
        int calls = 0;
        bool openAfterClose = false;
        Ombrix.OnUpdateProgress = [&](int32_t current) {
            if (++calls == 2) {
                modals.Answers.push_back(TModalScript::ConfirmYes());
                // Closing from inside a progress call asks for confirmation; with Yes, the window
                // stays open until the aborted job has returned.
                w.close();
                openAfterClose = w.isVisible();
            }
            update(current);
        };
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        QVERIFY(openAfterClose);
        QCOMPARE(modals.Confirmations, 1);
        QCOMPARE(calls, 2);
        QVERIFY(!fs::exists(dir / "out" / "in.kro"));
        // QTRY_VERIFY waits for the deferred close to hide the window.
        QTRY_VERIFY(!w.isVisible());
    }

    void ClosingDuringAJobAndAnsweringNoKeepsItRunning()
    {
        TTempDir dir;
        TTestMain w;
        TModalScript modals;
        Prepare(w, dir, 30);
        w.show();
        auto update = Ombrix.OnUpdateProgress;
        int calls = 0;
        Ombrix.OnUpdateProgress = [&](int32_t current) {
            if (++calls == 2) {
                modals.Answers.push_back(TModalScript::ConfirmNo());
                w.close();
            }
            update(current);
        };
        QTest::mouseClick(w.btStart, Qt::LeftButton);
        QCOMPARE(w.StatusText->text(), QStringLiteral("Operation completed successfully"));
        // Lets any pending close event run before visibility is checked; answering No must not
        // leave one behind.
        Settle();
        QVERIFY(w.isVisible());
        QVERIFY(fs::exists(dir / "out" / "in.kro"));
    }
};

REGISTER_GUI_TEST(ProgressTest);
#include "ProgressTest.moc"
