// The log edit on its own, in a real event loop: what the operator can do with the log
// (select with mouse and keys, copy, Select All, the context menu, both scroll bars), that it
// follows the end only while the operator is there, and that nothing typed changes it.

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <memory>

#include "ui/LogEdit.h"

using veltro::CLogEdit;
using veltro::LogPosition;

namespace {

std::u16string Lines(int first, int count) {
    std::u16string text;
    for (int i = first; i < first + count; ++i) {
        text += u"line " + QString::number(i).toStdU16String() + u"\r\n";
    }
    return text;
}

}  // namespace

class LogEditTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CLogEdit> m_edit;

    // The middle of a line in view, at x pixels from the viewport's left edge.
    QPoint PointOn(qsizetype lineInView, int x) const {
        const int height = QFontMetrics(m_edit->font()).lineSpacing();
        return {x, 4 + static_cast<int>(lineInView) * height + height / 2};
    }
    QWidget* Viewport() const { return m_edit->viewport(); }
    // The scroll bars follow the text with the next repaint.
    bool WaitForScrollBars() const {
        const QScrollBar* bar = m_edit->verticalScrollBar();
        return QTest::qWaitFor(
            [&] { return bar->maximum() + bar->pageStep() == m_edit->LineCount(); });
    }

private Q_SLOTS:
    void init() {
        m_edit = std::make_unique<CLogEdit>();
        m_edit->resize(320, 200);
        m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_edit->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_edit.get()));
        m_edit->setFocus();
        m_edit->ReplaceText(u"alpha beta\r\ngamma delta\r\nepsilon\r\n");
    }
    void cleanup() { m_edit.reset(); }

    void linesAreShownWithoutCarriageReturnsAndAPartLineContinues() {
        m_edit->ReplaceText(u"a\rb\r\nhalf");
        m_edit->AppendText(u" and the rest\r\nnext");
        QCOMPARE(m_edit->LineCount(), 3);
        QCOMPARE(m_edit->LineText(0), QStringLiteral("ab"));
        QCOMPARE(m_edit->LineText(1), QStringLiteral("half and the rest"));
        QCOMPARE(m_edit->toPlainText(), QStringLiteral("ab\nhalf and the rest\nnext"));
    }

    void textOwnedByTheCallerIsShownAndGrowsWithoutACopy() {
        std::u16string log = u"one\r\n";
        m_edit->ShowText(log);
        log += u"two\r\n";
        // Not yet told: what was shown stays as it was.
        QCOMPARE(m_edit->toPlainText(), QStringLiteral("one\n"));
        m_edit->TextAppended();
        QCOMPARE(m_edit->toPlainText(), QStringLiteral("one\ntwo\n"));
        log.reserve(log.capacity() * 4);  // moves the characters elsewhere
        log += u"three\r\n";
        m_edit->TextAppended();
        QCOMPARE(m_edit->LineText(2), QStringLiteral("three"));
    }

    void mouseDragSelectsAcrossLinesAndCopyPutsItOnTheClipboard() {
        QTest::mousePress(Viewport(), Qt::LeftButton, {}, PointOn(0, 1));
        QTest::mouseMove(Viewport(), PointOn(1, Viewport()->width() - 2));
        QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, PointOn(1, Viewport()->width() - 2));
        QCOMPARE(m_edit->SelectedText(), QStringLiteral("alpha beta\ngamma delta"));

        QGuiApplication::clipboard()->clear();
        QTest::keySequence(m_edit.get(), QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("alpha beta\ngamma delta"));
    }

    void shiftClickExtendsAndDoubleClickSelectsAWord() {
        QTest::mouseClick(Viewport(), Qt::LeftButton, {}, PointOn(0, 1));
        QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          PointOn(2, Viewport()->width() - 2));
        QCOMPARE(m_edit->SelectedText(), QStringLiteral("alpha beta\ngamma delta\nepsilon"));

        const int onGamma =
            QFontMetrics(m_edit->font()).horizontalAdvance(QStringLiteral("ga")) + 4;
        QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, PointOn(1, onGamma));
        QCOMPARE(m_edit->SelectedText(), QStringLiteral("gamma"));
    }

    void keyboardSelects_data() {
        QTest::addColumn<QList<QKeySequence>>("keys");
        QTest::addColumn<QString>("selected");
        const QKeySequence shiftRight(Qt::SHIFT | Qt::Key_Right);
        QTest::newRow("three characters")
            << QList<QKeySequence>{shiftRight, shiftRight, shiftRight} << QStringLiteral("alp");
        QTest::newRow("to the end of the line")
            << QList<QKeySequence>{QKeySequence(Qt::SHIFT | Qt::Key_End)}
            << QStringLiteral("alpha beta");
        QTest::newRow("over the line break")
            << QList<QKeySequence>{QKeySequence(Qt::Key_End), shiftRight} << QStringLiteral("\n");
        QTest::newRow("a line down") << QList<QKeySequence>{QKeySequence(Qt::Key_Right),
                                                            QKeySequence(Qt::SHIFT | Qt::Key_Down)}
                                     << QStringLiteral("lpha beta\ng");
        QTest::newRow("to the end of the log")
            << QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_End)}
            << QStringLiteral("alpha beta\ngamma delta\nepsilon\n");
        QTest::newRow("Select All")
            << QList<QKeySequence>{QKeySequence(Qt::Key_Down), QKeySequence::SelectAll}
            << QStringLiteral("alpha beta\ngamma delta\nepsilon\n");
        QTest::newRow("a move without Shift drops the selection")
            << QList<QKeySequence>{shiftRight, QKeySequence(Qt::Key_Right)} << QString();
    }
    void keyboardSelects() {
        QFETCH(QList<QKeySequence>, keys);
        QFETCH(QString, selected);
        for (const QKeySequence& key : keys) {
            QTest::keySequence(m_edit.get(), key);
        }
        QCOMPARE(m_edit->SelectedText(), selected);
    }

    void nothingTypedOrPastedChangesTheLog() {
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
        m_edit->selectAll();
        QTest::keyClicks(m_edit.get(), QStringLiteral("typed"));
        for (const QKeySequence& key :
             {QKeySequence(QKeySequence::Paste), QKeySequence(QKeySequence::Cut),
              QKeySequence(QKeySequence::Undo), QKeySequence(Qt::Key_Backspace),
              QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Return)}) {
            QTest::keySequence(m_edit.get(), key);
        }
        QVERIFY(m_edit->isReadOnly());
        QCOMPARE(m_edit->toPlainText(), QStringLiteral("alpha beta\ngamma delta\nepsilon\n"));
    }

    void contextMenuHasCopyAndSelectAllThenTheAddedActions() {
        QAction extra(QStringLiteral("Open in sessions"));
        m_edit->addAction(&extra);
        const std::unique_ptr<QMenu> menu(m_edit->CreateContextMenu());
        const QList<QAction*> entries = menu->actions();
        QCOMPARE(entries.size(), 4);
        QVERIFY(entries[0]->text().startsWith(QStringLiteral("&Copy")));
        QVERIFY(!entries[0]->isEnabled());  // nothing selected
        QVERIFY(entries[1]->text().startsWith(QStringLiteral("Select All")));
        QVERIFY(entries[2]->isSeparator());
        QCOMPARE(entries[3], &extra);

        entries[1]->trigger();
        QCOMPARE(m_edit->SelectedText(), QStringLiteral("alpha beta\ngamma delta\nepsilon\n"));
        const std::unique_ptr<QMenu> again(m_edit->CreateContextMenu());
        QVERIFY(again->actions()[0]->isEnabled());
        QGuiApplication::clipboard()->clear();
        again->actions()[0]->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), m_edit->SelectedText());
    }

    void withoutAddedActionsTheMenuEndsAfterSelectAll() {
        const std::unique_ptr<QMenu> menu(m_edit->CreateContextMenu());
        QCOMPARE(menu->actions().size(), 2);
    }

    void followsTheEndUntilTheOperatorScrollsAwayThenKeepsTheirPlace() {
        m_edit->ReplaceText(Lines(0, 200));
        QVERIFY(WaitForScrollBars());
        QScrollBar* bar = m_edit->verticalScrollBar();
        bar->setValue(bar->maximum());

        m_edit->AppendText(Lines(200, 10));
        QVERIFY(WaitForScrollBars());
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(m_edit->FirstVisibleLine() + bar->pageStep(), m_edit->LineCount());

        bar->setValue(20);
        m_edit->AppendText(Lines(210, 50));
        QVERIFY(WaitForScrollBars());
        QCOMPARE(bar->value(), 20);
        QCOMPARE(m_edit->LineText(m_edit->FirstVisibleLine()), QStringLiteral("line 20"));
        QCOMPARE(m_edit->PositionAt(PointOn(0, 1)).line, 20);
    }

    void selectionSurvivesAppendsAndScrolling() {
        m_edit->SetSelection({0, 6}, {1, 5});
        m_edit->AppendText(Lines(0, 100));
        m_edit->verticalScrollBar()->setValue(50);
        QCOMPARE(m_edit->SelectedText(), QStringLiteral("beta\ngamma"));
    }

    void horizontalScrollBarReachesTheEndOfTheWidestLine() {
        const std::u16string wide(300, u'w');
        m_edit->ReplaceText(u"short\r\n" + wide + u"\r\n");
        QScrollBar* bar = m_edit->horizontalScrollBar();
        QVERIFY(QTest::qWaitFor([&] { return bar->maximum() > 0; }));
        bar->setValue(bar->maximum());
        // At the far right the last character of the wide line is in view, and no further.
        const LogPosition right = m_edit->PositionAt(PointOn(1, Viewport()->width() - 1));
        QVERIFY2(right.column >= 299, qPrintable(QString::number(right.column)));
        const LogPosition left = m_edit->PositionAt(PointOn(1, 1));
        QVERIFY(left.column > 0);
    }

    void keyboardMovesKeepTheCaretInView() {
        m_edit->ReplaceText(Lines(0, 500));
        QTest::keySequence(m_edit.get(), QKeySequence(Qt::CTRL | Qt::Key_End));
        QCOMPARE(m_edit->Caret().line, 500);
        QVERIFY(m_edit->FirstVisibleLine() + m_edit->verticalScrollBar()->pageStep() >= 500);
        QTest::keySequence(m_edit.get(), QKeySequence(Qt::CTRL | Qt::Key_Home));
        QCOMPARE(m_edit->FirstVisibleLine(), 0);
        QTest::keySequence(m_edit.get(), QKeySequence(Qt::Key_PageDown));
        QCOMPARE(m_edit->Caret().line, m_edit->verticalScrollBar()->pageStep());
    }

    // Paints reuse the lines they laid out before; a line that grew or text that was replaced
    // must never show what was there.
    void linesLaidOutForAnEarlierPaintNeverShowStaleText() {
        m_edit->ReplaceText(u"aaaa\r\nbbbb\r\ncc");
        const QImage before = Viewport()->grab().toImage();
        m_edit->AppendText(u"dd\r\n");
        const QImage grown = Viewport()->grab().toImage();
        QVERIFY(grown != before);
        m_edit->ReplaceText(u"aaaa\r\nbbbb\r\nccdd\r\n");
        QCOMPARE(grown, Viewport()->grab().toImage());

        m_edit->ReplaceText(u"xxxx\r\nyyyy\r\nzzzz\r\n");
        QVERIFY(Viewport()->grab().toImage() != grown);
    }

    void aMillionLinesPaintOnlyWhatIsInView() {
        std::u16string log;
        for (int i = 0; i < 1000000; ++i) {
            log += u"5\t05-11-2026\t09:41\t RIGHT \t [kg] \t32.5\r\n";
        }
        log += u"last\r\n";
        m_edit->ShowText(log);
        QVERIFY(WaitForScrollBars());
        m_edit->verticalScrollBar()->setValue(m_edit->verticalScrollBar()->maximum());
        const QImage picture = Viewport()->grab().toImage();
        const QString artifacts = qEnvironmentVariable("VELTRO_ARTIFACT_DIR");
        if (!artifacts.isEmpty()) {
            picture.save(artifacts + QStringLiteral("/log-edit-million.png"));
        }
        // Text is drawn: some pixels are far from the background.
        int dark = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                dark += qGray(picture.pixel(x, y)) < 128 ? 1 : 0;
            }
        }
        QVERIFY(dark > 50);
        QCOMPARE(m_edit->LineText(m_edit->LineCount() - 2), QStringLiteral("last"));
    }
};

QTEST_MAIN(LogEditTest)
#include "LogEditTest.moc"
