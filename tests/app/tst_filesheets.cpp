#include "windowfixture.h"
#include "zipfixture.h"

#include "app/quitguard.h"
#include "tools/archivesheet.h"
#include "tools/connectsheet.h"
#include "tools/detail/editorview.h"
#include "tools/editorsheet.h"

#include "platform/desktop/standarddesktopservices.h"

#include <QCheckBox>
#include <QListView>
#include <QMessageBox>
#include <QStyleOptionButton>
#include <QTimer>

using namespace quillorn;
using namespace quillorn::test;

class FileSheetsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_f.setUp(); }
    void cleanup()
    {
        CommanderAppDelegate::unsavedEditor = false;
        m_f.tearDown();
    }

    void archiveSheetListsFiltersPreviewsExtractsAndReportsWhatItCannotRead()
    {
        makeZip(*m_f.tree / "Left/Pack.ZIP",
                {{"data", "dir/", ""},
                 {"data", "dir/Notes.txt", "caf\xc3\xa9 notes"},
                 {"data", "img.png", std::string("\x89PNG\r\n\x1a\n\0\0\xff", 12)},
                 {"zeros", "long.txt", "100005"},
                 {"data", "r.txt", "would replace"}});
        auto *sheet = openFromLeft<ArchiveSheet>("Pack.ZIP", Qt::Key_Return);
        QVERIFY(sheet);
        QCOMPARE(label(sheet, "sheetTitle"), "ZIP \u00b7 Pack.ZIP");
        QTRY_COMPARE(sheet->status(),
                     "5 members. Select individual files to preview or extract (16 MB limit).");
        auto *filter = sheet->findChild<QLineEdit *>("filterField");
        QCOMPARE(filter->placeholderText(), "Filter member paths");
        auto *preview = sheet->findChild<QPushButton *>("previewButton");
        auto *extract = sheet->findChild<QPushButton *>("extractButton");
        QVERIFY(!preview->isEnabled() && !extract->isEnabled()); // nothing selected

        QTest::keyClicks(filter, "NOTES");
        QCOMPARE(sheet->shownNames(), QStringList{"dir/Notes.txt"});
        QTest::keyClick(filter, Qt::Key_Return); // stays with the sheet
        QVERIFY(m_f.recorder.keys.isEmpty() && m_f.view->toolHost()->sheet());
        filter->setText("DIR");
        QCOMPARE(sheet->shownNames(), (QStringList{"dir/", "dir/Notes.txt"}));
        filter->clear();

        const std::pair<QString, QString> previews[] = {{"dir/Notes.txt", "caf\u00e9 notes"},
                                                        {"img.png", "Binary member; extract to open it."}};
        for (const auto &[member, shown] : previews) {
            sheet->select(member);
            preview->click();
            QVERIFY(!preview->isEnabled()); // while the member is read
            QTRY_COMPARE(sheet->preview(), shown);
        }
        sheet->select("long.txt");
        preview->click();
        QTRY_COMPARE(sheet->preview().size(), qsizetype(100'000));
        sheet->select("dir/");
        preview->click();
        QTRY_COMPARE(sheet->status(), "This member name cannot be streamed safely.");

        const auto &items = m_f.view->model().queue().items();
        for (const char *member : {"dir/Notes.txt", "r.txt"}) {
            const std::size_t queued = items.size();
            sheet->select(member);
            extract->click();
            QTRY_COMPARE(items.size(), queued + 1);
            QCOMPARE(sheet->status(), "Queued extraction to " + displayText(*m_f.tree / "Right") +
                                          ". Existing names are refused.");
            QTRY_VERIFY(!m_f.view->model().queue().hasWork());
        }
        QCOMPARE(items[0].title + " " + items[0].stateText(), "Extract Notes.txt Complete");
        QCOMPARE(items[1].stateText(), "Failed: An item named \u2018r.txt\u2019 already exists.");
        QCOMPARE(TestTree::read(*m_f.tree / "Right/Notes.txt"), "caf\xc3\xa9 notes");
        QCOMPARE(TestTree::read(*m_f.tree / "Right/r.txt"), "x");

        QTest::keyClick(filter, Qt::Key_Escape);
        QTRY_VERIFY(!m_f.view->toolHost()->sheet() && !m_f.view->model().tool());

        m_f.tree->file("Left/broken.zip", "not an archive");
        auto *broken = openFromLeft<ArchiveSheet>("broken.zip", Qt::Key_Return);
        QVERIFY(broken);
        QTRY_COMPARE(broken->status(), "Cannot read this ZIP. It may be encrypted, damaged, or unsupported.");
        QVERIFY(broken->shownNames().isEmpty());
        QVERIFY(!broken->findChild<QPushButton *>("previewButton")->isEnabled());
    }

    void otherFormatsOpenTheSameSheetByContentAndUnpackWholeOrPackFromThePane()
    {
        m_f.tree->file("src/a.txt", "alpha");
        m_f.tree->file("src/dir/b.bin", std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
        int status = 0;
        // A tar.gz under a name that does not say so: its first bytes do.
        runCommand("cd " + shellQuote((*m_f.tree / "src").string()) + " && bsdtar -czf " +
                       shellQuote((*m_f.tree / "Left/photos.bin").string()) + " a.txt dir",
                   &status);
        QCOMPARE(status, 0);
        auto *sheet = openFromLeft<ArchiveSheet>("photos.bin", Qt::Key_Return);
        QVERIFY(sheet);
        QCOMPARE(label(sheet, "sheetTitle"), "Archive \u00b7 photos.bin");
        QTRY_COMPARE(sheet->status(),
                     "3 members. Select individual files to preview or extract (16 MB limit).");
        auto *list = sheet->findChild<QListView *>("memberList");
        sheet->setFilter("A.TXT");
        QCOMPARE(sheet->shownNames(), QStringList{"a.txt"});
        QVERIFY(list->model()->index(0, 0).data().toString().startsWith("a.txt  \u00b7  5"));
        sheet->setFilter("");
        sheet->select("dir/b.bin");
        sheet->findChild<QPushButton *>("previewButton")->click();
        QTRY_COMPARE(sheet->preview(), "Binary member; extract to open it.");
        sheet->select("a.txt");
        auto *extract = sheet->findChild<QPushButton *>("extractButton");
        extract->setFocus();
        QTest::keyClick(extract, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(TestTree::read(*m_f.tree / "Right/a.txt"), "alpha", 60000);
        QCOMPARE(QApplication::focusWidget(), extract);
        auto *all = sheet->findChild<QPushButton *>("extractAllButton");
        all->setFocus();
        QTest::keyClick(all, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_f.view->model().queue().hasWork() && fs::exists(*m_f.tree / "Right/photos/dir/b.bin"), 120000);
        QCOMPARE(QApplication::focusWidget(), all);
        QCOMPARE(m_f.view->model().queue().items().back().title, "Extract photos.bin");
        QTest::keyClick(all, Qt::Key_Escape);
        QTRY_VERIFY(!m_f.view->toolHost()->sheet());

        // From the pane's commands: "Extract archive" unpacks the archive under the cursor
        // beside the first ("photos (2)"), "Create archive…" packs the items under the name asked.
        const auto run = [this](const QString &item, const char *id) {
            for (const FileEntry &entry : m_f.left().visible())
                if (displayName(entry.url()) == item)
                    m_f.left().setCursor(entry.url());
            m_f.view->commands().find(QString::fromLatin1(id))->invoke({});
        };
        run("photos.bin", "extractArchive");
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_f.view->model().queue().hasWork() && fs::exists(*m_f.tree / "Right/photos (2)/a.txt"), 120000);
        QCOMPARE(m_f.view->model().right().cursor(), *m_f.tree / "Right/photos (2)");
        m_f.prompt = [](const QString &, const QString &value) { return value.chopped(7) + ".zip"; };
        run("b.txt", "createArchive");
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_f.view->model().queue().hasWork() && fs::exists(*m_f.tree / "Right/b.zip"), 120000);
        runCommand("unzip -t " + shellQuote((*m_f.tree / "Right/b.zip").string()), &status);
        QCOMPARE(status, 0);
    }

    void editorSavesAsksBeforeDiscardingHoldsOffQuittingAndRefusesWhatItCannotEdit()
    {
        new QuitGuard(m_f.view.get());
        auto *sheet = openFromLeft<EditorSheet>("b.txt", Qt::Key_F4);
        QVERIFY(sheet);
        auto *editor = sheet->findChild<detail::EditorView *>("textEditor");
        auto *save = sheet->findChild<QPushButton *>("saveButton");
        QTRY_VERIFY(editor->isEnabled());
        QCOMPARE(sheet->status(), displayText(*m_f.tree / "Left/b.txt"));
        QCOMPARE(label(sheet, "sheetTitle") + " | " + label(sheet, "byteCount"), "b.txt | UTF-8 · 1 bytes");
        QVERIFY(!save->isEnabled());

        type(editor, "\u00e9");
        QCOMPARE(label(sheet, "sheetTitle") + " | " + label(sheet, "byteCount"),
                 "b.txt \u2022 | UTF-8 · 3 bytes");
        QVERIFY(save->isEnabled() && CommanderAppDelegate::unsavedEditor);
        QTest::keyClick(editor, Qt::Key_Backspace); // typed back: clean again
        QVERIFY(!save->isEnabled() && !CommanderAppDelegate::unsavedEditor);
        QCOMPARE(label(sheet, "sheetTitle"), "b.txt");

        type(editor, "\u00e9");
        for (const QKeyCombination key :
             {QKeyCombination(Qt::Key_F10), QKeyCombination(Qt::CTRL | Qt::Key_Q)}) {
            QTest::keyClick(editor, key.key(), key.keyboardModifiers());
            QMessageBox *alert = nullptr;
            QTRY_VERIFY((alert = m_f.view->findChild<QMessageBox *>("quitAlert")) && alert->isVisible());
            QCOMPARE(alert->text(), "The editor has unsaved changes");
            alert->close();
            QTRY_VERIFY(!m_f.view->findChild<QMessageBox *>("quitAlert"));
        }
        QVERIFY(!m_f.view->close() && m_f.view->toolHost()->sheet()); // closing the window too
        m_f.view->findChild<QMessageBox *>("quitAlert")->close();

        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(sheet->status(), "Saved");
        QCOMPARE(TestTree::read(*m_f.tree / "Left/b.txt"), "\xc3\xa9x");
        QVERIFY(!CommanderAppDelegate::unsavedEditor);

        sheet->findChild<QPushButton *>("openButton")->click();
        QCOMPARE(m_f.calls, QStringList{"open:b.txt"});

        // Changed elsewhere meanwhile: the save stops and the edits stay.
        m_f.tree->file("Left/b.txt", "theirs");
        QTest::keyClicks(editor, "!");
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(sheet->status(),
                     "This file changed on disk. Save was stopped to preserve the external changes.");
        QCOMPARE(label(sheet, "sheetTitle"), "b.txt \u2022");

        QTest::keyClick(editor, Qt::Key_Escape);
        QMessageBox *confirmation = sheet->discardConfirmation();
        QVERIFY(confirmation && confirmation->isVisible());
        QCOMPARE(confirmation->text(), "Discard unsaved changes?");
        confirmation->button(QMessageBox::Cancel)->click();
        QTRY_VERIFY(!sheet->discardConfirmation());
        QVERIFY(m_f.view->toolHost()->sheet());
        QTest::keyClick(editor, Qt::Key_Escape);
        confirmation = sheet->discardConfirmation();
        for (QAbstractButton *button : confirmation->buttons())
            if (button->text() == "Discard changes")
                button->click();
        QTRY_VERIFY(!m_f.view->toolHost()->sheet());
        QVERIFY(!CommanderAppDelegate::unsavedEditor);
        QCOMPARE(TestTree::read(*m_f.tree / "Left/b.txt"), "theirs");

        m_f.tree->file("Left/big.txt", std::string(9'000'000, 'a'));
        sheet = openFromLeft<EditorSheet>("big.txt", Qt::Key_F4);
        QVERIFY(sheet);
        QTRY_COMPARE(sheet->status(),
                     "The editor supports regular UTF-8 files up to 8 MB. Open other files in "
                     "their associated application.");
        QVERIFY(!sheet->findChild<detail::EditorView *>("textEditor")->isEnabled());
        QVERIFY(!sheet->findChild<QPushButton *>("saveButton")->isEnabled());
        QTest::keyClick(sheet->findChild<QPushButton *>("closeButton"), Qt::Key_Escape);
        QTRY_VERIFY(!m_f.view->toolHost()->sheet());
    }

    // Every kind of text the editor takes is given back byte for byte, also
    // the characters a text widget would change (U+2029, U+FDD0, U+FDD1, a
    // lone CR, "␍" beside one): opened, typed at, saved, compared.
    void editorGivesBackEveryShapeOfTextByteForByte_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray lines;
        for (int i = 0; i < 3000; ++i)
            lines += QByteArray::number(i).rightJustified(63, '-') + '\n';
        QByteArray minified;
        while (minified.size() < 300'000)
            minified += "{\"t\":\"caf\xc3\xa9\",\"i\":[1,2]},";
        QTest::newRow("one line of 300,000 bytes") << minified;
        QTest::newRow("one line at the limit") << QByteArray(0x800000, 'a');
        QTest::newRow("lines of 64 bytes") << lines;
        QTest::newRow("a long line among short ones")
            << lines.left(64'000) + minified + '\n' + lines.left(640);
        QTest::newRow("CR LF lines") << QByteArray(lines).replace("\n", "\r\n");
        QTest::newRow("CR lines") << QByteArray(lines).replace('\n', '\r');
        QTest::newRow("scripts and emoji")
            << QByteArray("na\xc3\xafve \xce\xb5\xce\xbb \xd1\x80\xd1\x83 \xe4\xb8\xad\xe6\x96\x87 "
                          "\xd8\xa7\xd9\x84 \xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb e\xcc\x81\n")
                   .repeated(500);
        QTest::newRow("separators and noncharacters") << QByteArray("a\xe2\x80\xa9"
                                                                    "b\xe2\x80\xa8"
                                                                    "c\xef\xb7\x90"
                                                                    "d\xef\xb7\x91"
                                                                    "e\n");
        QTest::newRow("lone CRs beside the CR mark") << QByteArray("a\rb\xe2\x90\x8d\rc\r\nd\n\x01\x7f");
    }

    void editorGivesBackEveryShapeOfTextByteForByte()
    {
        QFETCH(QByteArray, bytes);
        m_f.tree->file("Left/shape.txt", bytes.toStdString());
        auto *sheet = openFromLeft<EditorSheet>("shape.txt", Qt::Key_F4);
        QVERIFY(sheet);
        auto *editor = sheet->findChild<detail::EditorView *>("textEditor");
        QTRY_VERIFY(editor->isEnabled());
        QVERIFY(sheet->text().toUtf8() == bytes);
        QCOMPARE(label(sheet, "byteCount"), QStringLiteral("UTF-8 \u00b7 %1 bytes").arg(bytes.size()));
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        type(editor, QStringLiteral("\u00e9"));
        QCOMPARE(label(sheet, "byteCount"), QStringLiteral("UTF-8 \u00b7 %1 bytes").arg(bytes.size() + 2));
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(sheet->status(), "Saved");
        QVERIFY(QByteArray::fromStdString(TestTree::read(*m_f.tree / "Left/shape.txt")) ==
                bytes + "\xc3\xa9");
        QTest::keyClick(editor, Qt::Key_Escape);
        QTRY_VERIFY(!m_f.view->toolHost()->sheet());
    }

    // Ctrl+F and Ctrl+G open their bars with the keyboard in their fields;
    // Escape gives it back to the text at the match or line; Ctrl+S then
    // typing still goes to the text. Searching ignores case in any script.
    void editorFindsReplacesAndGoesToLinesFromTheKeyboard()
    {
        m_f.tree->file("Left/notes.txt", "\xc3\x89"
                                         "cole et \xc3\xa9"
                                         "cole\n\xce\xa3\xce\xbf\xcf\x86\xce\xaf\xce\xb1\n"
                                         "les \xc3\xa9"
                                         "coles\n");
        auto *sheet = openFromLeft<EditorSheet>("notes.txt", Qt::Key_F4);
        QVERIFY(sheet);
        auto *editor = sheet->findChild<detail::EditorView *>("textEditor");
        QTRY_COMPARE(QApplication::focusWidget(), editor);
        const auto focus = [] { return QApplication::focusWidget(); };

        QTest::keyClick(focus(), Qt::Key_F, Qt::ControlModifier);
        auto *find = sheet->findChild<QLineEdit *>("findField");
        QCOMPARE(focus(), find);
        type(find, QStringLiteral("\u00c9COLE"));
        QCOMPARE(editor->selection(), (detail::TextRange{{0, 0}, {0, 5}})); // as typed, from the cursor
        QTest::keyClick(find, Qt::Key_Return);
        QCOMPARE(editor->selection(), (detail::TextRange{{0, 9}, {0, 14}}));
        QTest::keyClick(find, Qt::Key_Return);
        QCOMPARE(editor->selection(), (detail::TextRange{{2, 4}, {2, 9}}));
        QTest::keyClick(find, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(editor->selection(), (detail::TextRange{{0, 9}, {0, 14}}));
        sheet->findChild<QCheckBox *>("wholeWordsBox")->click();
        type(sheet->findChild<QLineEdit *>("replaceField"), QStringLiteral("\u00e9tude"));
        sheet->findChild<QPushButton *>("replaceAllButton")->click();
        QCOMPARE(label(sheet, "findState"), "Replaced 2 matches");
        QCOMPARE(sheet->text(), QStringLiteral("\u00e9tude et \u00e9tude\n\u03a3\u03bf\u03c6\u03af\u03b1\n"
                                               "les \u00e9coles\n"));
        QTest::keyClick(focus(), Qt::Key_Escape);
        QCOMPARE(focus(), editor);
        QTest::keyClick(focus(), Qt::Key_Z, Qt::ControlModifier); // all replacements are one step
        QCOMPARE(sheet->text(), QStringLiteral("\u00c9cole et \u00e9cole\n\u03a3\u03bf\u03c6\u03af\u03b1\n"
                                               "les \u00e9coles\n"));

        QTest::keyClick(focus(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(focus(), find);
        // An option changed searches again from the cursor, which undo left after the first line.
        sheet->findChild<QCheckBox *>("wholeWordsBox")->click();
        QTest::keyClick(find, Qt::Key_Escape);
        QCOMPARE(focus(), editor);
        QVERIFY(!sheet->findChild<QWidget *>("findBar")->isVisible());
        QCOMPARE(editor->selection(), (detail::TextRange{{2, 4}, {2, 9}}));

        type(focus(), QStringLiteral("X"));
        QTest::keyClick(focus(), Qt::Key_S, Qt::ControlModifier);
        type(focus(), QStringLiteral("Y"));
        QCOMPARE(focus(), editor);
        QTRY_VERIFY(!sheet->saving());
        QCOMPARE(editor->buffer().line(2), QStringLiteral("les XYs"));
        QCOMPARE(TestTree::read(*m_f.tree / "Left/notes.txt"),
                 "\xc3\x89"
                 "cole et \xc3\xa9"
                 "cole\n\xce\xa3\xce\xbf\xcf\x86\xce\xaf\xce\xb1\nles Xs\n");

        QTest::keyClick(focus(), Qt::Key_G, Qt::ControlModifier);
        auto *line = sheet->findChild<QLineEdit *>("goToLineField");
        QCOMPARE(focus(), line);
        QTest::keyClicks(line, "3");
        QTest::keyClick(line, Qt::Key_Return);
        QCOMPARE(focus(), editor);
        QCOMPARE(editor->cursorPosition(), (detail::TextPosition{2, 0}));
        QTest::keyClick(focus(), Qt::Key_G, Qt::ControlModifier);
        QTest::keyClick(focus(), Qt::Key_Escape);
        QCOMPARE(focus(), editor);
        QVERIFY(m_f.view->toolHost()->sheet()); // Escape closed the bar, not the sheet
    }

    // The sheet shows a platform error as its description alone, like the info and compare sheets.
    void editorSaysWhyASaveFailedInThePlatformsWords()
    {
        auto *sheet = openFromLeft<EditorSheet>("c.txt", Qt::Key_F4);
        QVERIFY(sheet);
        auto *editor = sheet->findChild<detail::EditorView *>("textEditor");
        QTRY_VERIFY(editor->isEnabled());
        std::filesystem::remove(*m_f.tree / "Left/c.txt");
        type(editor, QStringLiteral("y"));
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(sheet->status(), "No such file or directory");
        QVERIFY(sheet->dirty() && !std::filesystem::exists(*m_f.tree / "Left/c.txt"));
    }

    void archiveActionsFromTheKeyboardLeaveTheFocusOnTheirButton()
    {
        makeZip(*m_f.tree / "Left/Pack.zip", {{"data", "a.txt", "alpha"}, {"data", "b.txt", "beta"}});
        auto *sheet = openFromLeft<ArchiveSheet>("Pack.zip", Qt::Key_Return);
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->status().startsWith("2 members."));
        auto *preview = sheet->findChild<QPushButton *>("previewButton");
        auto *extract = sheet->findChild<QPushButton *>("extractButton");
        auto *list = sheet->findChild<QListView *>("memberList");
        QTRY_VERIFY(QApplication::focusWidget());
        for (int tabs = 0; tabs < 6 && QApplication::focusWidget() != list; ++tabs)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), list);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); // past a.txt, the first current row
        QCOMPARE(sheet->selected(), std::optional<QString>("b.txt"));
        for (int tabs = 0; tabs < 6 && QApplication::focusWidget() != preview; ++tabs)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), preview);

        // Regression: the pressed button, disabled while the member is read,
        // passed the keyboard on to "Close", and the next Space closed the sheet.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(sheet->loading());
        QTRY_COMPARE(sheet->preview(), "beta");
        QCOMPARE(QApplication::focusWidget(), preview);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), extract);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_VERIFY(sheet->status().startsWith("Queued extraction to "));
        QCOMPARE(QApplication::focusWidget(), extract);
        QTRY_COMPARE(TestTree::read(*m_f.tree / "Right/b.txt"), "beta");
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) // no button of the sheet is a default
            QTest::keyClick(QApplication::focusWidget(), key);
        QCOMPARE(m_f.sheet<ArchiveSheet>(), sheet);
    }

    void editorKeepsTheKeyboardInTheTextThroughSavesAndQuestions()
    {
        new QuitGuard(m_f.view.get());
        auto *sheet = openFromLeft<EditorSheet>("b.txt", Qt::Key_F4);
        QVERIFY(sheet);
        auto *editor = sheet->findChild<detail::EditorView *>("textEditor");
        QTRY_COMPARE(QApplication::focusWidget(), editor);
        const auto typeHere = [](const char *text) { QTest::keyClicks(QApplication::focusWidget(), text); };

        // Typed on at once after Ctrl+S, while the save still runs; the second
        // Ctrl+S saves again once the first save is over.
        typeHere("1");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(sheet->saving());
        QCOMPARE(QApplication::focusWidget(), editor);
        typeHere("2");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), editor);
        QTRY_VERIFY(!sheet->saving() && !sheet->dirty());
        QCOMPARE(TestTree::read(*m_f.tree / "Left/b.txt"), "12x");
        QCOMPARE(QApplication::focusWidget(), editor);

        // Backing out of the discard question: it had the keyboard, the text has it again.
        typeHere("3");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QMessageBox *confirmation = sheet->discardConfirmation();
        QVERIFY(confirmation);
        QTRY_COMPARE(QApplication::activeWindow(), confirmation);
        for (QAbstractButton *button : confirmation->buttons()) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            const QRect inside =
                button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) <= inside.width(),
                     qPrintable(button->text() + " in " + QString::number(inside.width())));
            QVERIFY(
                confirmation->rect().contains(QRect(button->mapTo(confirmation, QPoint()), button->size())));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!sheet->discardConfirmation());
        QTRY_COMPARE(QApplication::focusWidget(), editor);
        typeHere("4");
        QCOMPARE(sheet->text(), "1234x");

        // The quit alert over the dirty editor takes the keyboard and gives it back.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
        QMessageBox *alert = nullptr;
        QTRY_VERIFY((alert = m_f.view->findChild<QMessageBox *>("quitAlert")) &&
                    QApplication::activeWindow() == alert);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!m_f.view->findChild<QMessageBox *>("quitAlert"));
        QTRY_COMPARE(QApplication::focusWidget(), editor);
        typeHere("5");
        QCOMPARE(sheet->text(), "12345x");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(!sheet->saving() && !sheet->dirty());
        QCOMPARE(TestTree::read(*m_f.tree / "Left/b.txt"), "12345x");
    }

    void renamePromptChangesOnlyTheBytesTyped()
    {
        const fs::path odd = m_f.tree->file("Left/bad\xff\xfename.txt", "odd");
        m_f.prompt = standardDesktopServices(m_f.view.get()).prompt;
        // F2 and the keys typed into the prompt, End, "X", Return; then F2, Home,
        // three times Right and Delete, which takes the placeholder of \xff alone.
        const fs::path renamed = *m_f.tree / "Left/bad\xff\xfename.txtX";
        renameWithKeys(odd, [] {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
            QTest::keyClicks(QApplication::focusWidget(), "X");
        });
        QTRY_VERIFY(fs::exists(renamed));
        QCOMPARE(TestTree::read(renamed), "odd");
        QVERIFY(!fs::exists(odd));

        renameWithKeys(renamed, [] {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        });
        QTRY_VERIFY(fs::exists(*m_f.tree / "Left/bad\xfename.txtX"));
        QVERIFY(!fs::exists(renamed));
    }

    void editorSaysBeforeTheFirstSaveWhyAFileWithOtherLinksIsSavedInPlace()
    {
        TestTree elsewhere;
        const fs::path link = elsewhere / "c link.txt";
        fs::create_hard_link(*m_f.tree / "Left/c.txt", link);
        auto *sheet = openFromLeft<EditorSheet>("c.txt", Qt::Key_F4);
        QVERIFY(sheet);
        auto *editor = sheet->findChild<detail::EditorView *>("textEditor");
        QTRY_VERIFY(editor->isEnabled());
        QCOMPARE(sheet->status(),
                 displayText(*m_f.tree / "Left/c.txt") +
                     "\nThis file has other hard links, so it is saved in place with a backup.");
        // Typed where the focus is, as a user would: each save gives it back to the text.
        for (const QString typed : {"1", "2"}) {
            QTRY_COMPARE(QApplication::focusWidget(), editor);
            type(QApplication::focusWidget(), typed);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
            QTRY_VERIFY(!sheet->saving() && !sheet->dirty());
            QCOMPARE(sheet->status(), "Saved");
        }
        QTRY_COMPARE(QApplication::focusWidget(), editor);
        QCOMPARE(QString::fromStdString(TestTree::read(link)), "12x");
        QCOMPARE(std::distance(fs::directory_iterator(*m_f.tree / "Left"), fs::directory_iterator()),
                 5); // no copy of the old bytes left beside it
    }

    void connectSheetHandsOnlyServerAddressesWithoutCredentialsToTheDesktop()
    {
        TestTree bin;
        const fs::path log = bin / "opened";
        const fs::path opener =
            bin.file("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log.string() + "'\n");
        fs::permissions(opener, fs::perms(0755));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(bin.root().string()) + ":" + path);

        m_f.view->toolBar()->button("Connect")->click();
        auto *sheet = m_f.sheet<ConnectSheet>();
        QVERIFY(sheet);
        QCOMPARE(sheet->address(), "smb://");
        QCOMPARE(sheet->status(), "Connect using the desktop. After authentication, choose the mounted share "
                                  "from either pane\u2019s volume menu.");
        auto *field = sheet->findChild<QLineEdit *>("addressField");
        for (const char *address :
             {"smb://", " smb://server/share", "smb://user@server/share", "smb://user:secret@server/share",
              "ftp://server/share", "server", "smb:///share"}) {
            field->setText(address);
            QTest::keyClick(field, Qt::Key_Return);
            QCOMPARE(sheet->status(), "Enter an smb:// or afp:// server URL without embedded credentials.");
        }
        for (const char *address : {"smb://server/share", "AFP://server/share"}) {
            field->setText(address);
            QTest::keyClick(field, Qt::Key_Return);
            QCOMPARE(sheet->status(),
                     "Connection handed to the desktop. Once mounted, select the share in the volume menu.");
        }
        QTRY_COMPARE(QString::fromStdString(fs::exists(log) ? TestTree::read(log) : ""),
                     "smb://server/share\nafp://server/share\n");
        QVERIFY(m_f.recorder.keys.isEmpty());
        qputenv("PATH", path);
        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(!m_f.view->toolHost()->sheet());
        m_f.view->toolBar()->button("Connect")->click(); // each opening starts afresh
        QCOMPARE(m_f.sheet<ConnectSheet>()->address(), "smb://");
    }

private:
    // F2 on the item; `keys` types into the prompt, Return answers it.
    void renameWithKeys(const fs::path &item, const std::function<void()> &keys)
    {
        m_f.left().refresh();
        WindowFixture::waitListed(m_f.left());
        QTRY_VERIFY(m_f.left().visibleIndexOf(item));
        m_f.left().setCursor(item);
        // The prompt waits for its answer in a loop of its own: the keys are typed from there.
        bool typed = false;
        QTimer::singleShot(0, m_f.view.get(), [&typed, &keys] {
            typed = QTest::qWaitFor([] {
                return QApplication::focusWidget() &&
                       QApplication::focusWidget()->objectName() == "promptField";
            });
            if (!typed) {
                QApplication::activeModalWidget()->close();
                return;
            }
            keys();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QTest::keyClick(m_f.view->centralWidget(), Qt::Key_F2);
        QVERIFY(typed);
    }

    // Lists the left pane afresh (to show files the test made), then opens the item.
    template <typename Sheet> Sheet *openFromLeft(const QString &item, Qt::Key key)
    {
        m_f.left().refresh();
        WindowFixture::waitListed(m_f.left());
        return m_f.openOn<Sheet>(item, key);
    }

    // Keys whose text QTest cannot make from a character: é.
    static void type(QWidget *widget, const QString &text)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(widget, &press);
    }

    WindowFixture m_f;
};

QTEST_MAIN(FileSheetsTest)
#include "tst_filesheets.moc"
