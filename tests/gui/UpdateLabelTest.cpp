// The About panel's update label against the local HTTPS test server: what each answer and each
// failure shows, the automatic check at start-up, and one check at a time.
#include "GuiTestSupport.h"
#include "GuiTests.h"

#include "settings/UpdateServerProcess.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <fstream>
#include <thread>

using namespace ombrix;
using namespace ombrix::test;
using namespace std::chrono_literals;

class UpdateLabelTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase()
    {
        ::setenv("no_proxy", "127.0.0.1", 1); // a proxy of the machine must not see these
        ::setenv("NO_PROXY", "127.0.0.1", 1);
        server_ = std::make_unique<TUpdateServerProcess>(fs::path(__FILE__).parent_path().parent_path(), dir_.Path());
    }
    void cleanupTestCase() { server_.reset(); }

    void EachAnswerAndEachFailureShowsWhatHappened()
    {
        enum TWhere { Main, WrongName, WrongAnchor, NoServer };
        const QString newer = QStringLiteral("New software version available");
        const QString none = QStringLiteral("No new updates available");
        const QString failed = QStringLiteral("Could not check for updates");
        const struct {
            const char* Folder;
            TWhere Where;
            QString Label;
        } cases[] = {
            {"same", Main, none},            // 2.6.1
            {"newer", Main, newer},          // 2.6.2
            {"older", Main, none},           // 2.5.0
            {"newer10", Main, newer},        // 2.6.10
            {"bom", Main, none},             // byte-order mark, 2.6.1
            {"html", Main, failed},          // a page with status 200
            {"empty", Main, failed},
            {"missing", Main, failed},       // 404
            {"broken", Main, failed},        // 500
            {"silent", Main, failed},        // no answer within the time limit
            {"newer", WrongName, failed},    // certificate for another host
            {"newer", WrongAnchor, failed},  // certificate from another authority
            {"newer", NoServer, failed},     // nobody listening
        };
        for (const auto& c : cases) {
            ombrix::ui::TWindowSetup setup = Setup(c.Folder, 1500ms);
            if (c.Where == WrongName) {
                setup.UpdateServer.Address = server_->Url(server_->WrongNamePort, c.Folder);
                setup.UpdateServer.CaFile = server_->OtherCaFile();
            } else if (c.Where == WrongAnchor) {
                setup.UpdateServer.CaFile = server_->OtherCaFile();
            } else if (c.Where == NoServer) {
                setup.UpdateServer.Address = server_->Url(ClosedPort(), c.Folder);
            }
            TTestMain w(setup);
            w.SelectMode(7);
            QVERIFY(!w.CheckForUpdatesTimer->isActive());
            QTest::mouseClick(w.Button1, Qt::LeftButton);
            QCOMPARE(w.lbNewVersion->text(), QStringLiteral("Checking for updates..."));
            QTRY_VERIFY_WITH_TIMEOUT(!w.CheckForUpdatesTimer->isActive(), 30000);
            QVERIFY2(w.lbNewVersion->text() == c.Label,
                     qPrintable(QStringLiteral("%1 (%2): %3").arg(c.Folder).arg(c.Where).arg(w.lbNewVersion->text())));
            QVERIFY(w.lbNewVersion->isVisibleTo(&w));
            QCOMPARE(w.lbNewVersion->palette().color(QPalette::WindowText),
                     c.Label == newer ? QColor(Qt::red) : QColor(Qt::black));
            QVERIFY(!w.Checking());
        }
    }

    void TheAutomaticCheckShowsOnlyItsResult()
    {
        ombrix::ui::TWindowSetup setup = Setup("newer", 10s);
        WriteSettings(setup, "True");
        TTestMain w(setup);
        w.SelectMode(7);
        QVERIFY(w.CheckForUpdatesTimer->isActive());
        QCOMPARE(w.CheckForUpdatesTimer->interval(), 500);
        QVERIFY(!w.lbNewVersion->isVisibleTo(&w)); // no status line while it runs
        QTRY_VERIFY_WITH_TIMEOUT(w.lbNewVersion->isVisibleTo(&w), 30000);
        QCOMPARE(w.lbNewVersion->text(), QStringLiteral("New software version available"));
        QVERIFY(!w.CheckForUpdatesTimer->isActive());
    }

    void TheButtonTwiceStartsOneCheckAndAgainAfterTheResult()
    {
        const size_t before = server_->Requests().size();
        TTestMain w(Setup("slow", 10s)); // answers 2.6.2 after half a second
        w.SelectMode(7);
        w.Button1Click();
        w.CheckForUpdatesTimerTimer(); // the first tick starts the thread
        QVERIFY(w.Checking());
        QVERIFY(WaitForRequests(before + 1));
        w.Button1Click();
        w.CheckForUpdatesTimerTimer();
        w.Button1Click();
        QCOMPARE(w.lbNewVersion->text(), QStringLiteral("Checking for updates..."));
        QTRY_VERIFY_WITH_TIMEOUT(!w.CheckForUpdatesTimer->isActive(), 30000);
        QCOMPARE(server_->Requests().size(), before + 1);
        QCOMPARE(w.lbNewVersion->text(), QStringLiteral("New software version available"));
        w.CheckForUpdatesTimerTimer(); // a stray tick after the timer stopped
        QVERIFY(!w.Checking());

        w.Button1Click(); // after the result: a fresh check
        QTRY_VERIFY_WITH_TIMEOUT(!w.CheckForUpdatesTimer->isActive(), 30000);
        QCOMPARE(server_->Requests().size(), before + 2);
    }

    void ClosingWithACheckRunningStopsIt()
    {
        const size_t before = server_->Requests().size();
        // A limit far beyond the test's own timeout: only the stop can end this request.
        auto w = std::make_unique<TTestMain>(Setup("silent", std::chrono::hours(1)));
        w->Button1Click();
        w->CheckForUpdatesTimerTimer();
        QVERIFY(w->Checking());
        QVERIFY(WaitForRequests(before + 1)); // the thread is inside the transfer
        w.reset();                            // returns: the request was stopped, the thread joined
    }

  private:
    // A window whose update server is the test server's folder, without the automatic check.
    ombrix::ui::TWindowSetup Setup(const char* folder, std::chrono::milliseconds limit)
    {
        ombrix::ui::TWindowSetup setup = TTestMain::TestSetup();
        setup.UpdateServer.Address = server_->Url(server_->Port, folder);
        setup.UpdateServer.CaFile = server_->CaFile();
        setup.UpdateServer.ConnectTimeout = limit;
        setup.UpdateServer.TotalTimeout = limit;
        WriteSettings(setup, "False");
        return setup;
    }
    static void WriteSettings(const ombrix::ui::TWindowSetup& setup, const char* check)
    {
        std::ofstream(setup.SettingsFile, std::ios::binary)
            << "WindowPosX=40\r\nWindowPosY=40\r\nCheckForUpdates=" << check << "\r\n";
    }
    bool WaitForRequests(size_t count) const
    {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (server_->Requests().size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return server_->Requests().size() >= count;
    }

    TTempDir dir_;
    std::unique_ptr<TUpdateServerProcess> server_;
};

REGISTER_GUI_TEST(UpdateLabelTest);
#include "UpdateLabelTest.moc"
