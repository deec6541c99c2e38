// Every window on a 1024×768 screen: its least size and the size it opens at fit the screen, every
// control lies whole inside its panel, every grid title and compared value reads whole, and a picture of
// each is kept for a person to read (the HUF, foreign, sheet and KT-02 windows with a stored row). The
// launcher opens each document window from its button.
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <string>
#include <unistd.h>

#include "Application.h"
#include "Buttons.h"
#include "Cp1250.h"
#include "Dataset.h"
#include "Fields.h"
#include "Forms_globals.h"
#include "Scriptedboxes.h"
#include "Shellwindows.h"
#include "Stdctrls.h"
#include "Unit3.h"
#include "Vcltext.h"
#include "Windowtesting.h"

namespace {

constexpr int ScreenWidth = 1024;
constexpr int ScreenHeight = 768;

// The offscreen platform shows one screen of the given size; set before the toolkit starts. The
// file is the process's own (tests run side by side) and goes when the process ends.
void UseScreen(int width, int height) {
    static const struct TScreenFile {
        std::filesystem::path Path =
            std::filesystem::temp_directory_path() / ("ivelda-screen-" + std::to_string(getpid()) + ".json");
        ~TScreenFile() {
            std::error_code ignored;
            std::filesystem::remove(Path, ignored);
        }
    } file;
    const std::filesystem::path &config = file.Path;
    QJsonObject screen{{"name", "work"}, {"x", 0},           {"y", 0},
                       {"width", width}, {"height", height}, {"logicalDpi", 96}};
    std::ofstream(config)
        << QJsonDocument(QJsonObject{{"screens", QJsonArray{screen}}}).toJson().toStdString();
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str(), 1);
}

// The control's text, for a person to find it.
std::string Describe(QWidget *w) {
    const QVariant text = w->property("text");
    return (text.isValid() ? text.toString() : w->objectName()).toStdString();
}

// A control outside its panel's rectangle is cut off or cannot be reached without scrolling. A scroll
// area's content moves inside the area, so only the area itself counts.
void ExpectControlsInside(QWidget *top, const char *window) {
    for (QWidget *child : top->findChildren<QWidget *>()) {
        if (child->isWindow() || !child->isVisibleTo(top))
            continue;
        bool scrolled = false;
        for (QWidget *up = child->parentWidget(); up && up != top; up = up->parentWidget())
            if (auto *area = qobject_cast<QAbstractScrollArea *>(up->parentWidget());
                area && area->viewport() == up)
                scrolled = true;
        if (scrolled)
            continue;
        const QRect inside = child->parentWidget()->rect();
        const QRect place = child->geometry();
        EXPECT_TRUE(inside.contains(place))
            << window << ": " << child->metaObject()->className() << " \"" << Describe(child) << "\" at "
            << place.x() << "," << place.y() << " " << place.width() << "x" << place.height() << " outside "
            << inside.width() << "x" << inside.height();
    }
}

// The values a clerk compares, by field name, as long as such fields hold them: account numbers of
// 26 characters, a SWIFT code of 11, names in capitals, dates and amounts.
const std::pair<const char *, const char *> StoredValues[] = {
    {"megbizoszamlaszam", "11773016-11111118-11111118"},
    {"jogosultszamlaszam", "11773016-11111118-11111118"},
    {"kedvszamlaszam", "DE89370400440532013000"},
    {"ktgszamlaszam", "11773016-11111118-11111118"},
    {"szervszamlaszam", "11773016-11111118-11111118"},
    {"swiftkod", "COBADEFFXXX"},
    {"megbizonev", "GYŐRI ÁLTALÁNOS ISKOLA ZRT."},
    {"jogosultnev", "SZEGEDI ÓVODA ÉS BÖLCSŐDE"},
    {"kedvnev", "BUDAPESTI FŐVÁROSI ÖNKORMÁNYZAT EGÉSZSÉGÜGYI SZOLGÁLATA"},
    {"kedvbanknev", "COMMERZBANK AG, FRANKFURT AM MAIN"},
    {"szervnev", "GYŐRI ÁLTALÁNOS ISKOLA ZRT."},
    {"osszeg", "123456789.12"},
    {"osszegsz", "1234567.89"},
    {"megbizaskelte", "2014.01.31."},
    {"terhelesinap", "2014.01.31."},
    {"valutanap", "2014.02.04."},
    {"datum", "2014.01.31."},
};

// The table behind the grid of the windows whose pictures are checked with a stored row in them.
TDataSet *RowsShownIn(int form) {
    switch (form) {
    case 1:
        return Form1->Orders;
    case 4:
        return Form4->Orders;
    case 6:
        return Form6->Sheets;
    case 8:
        return Form8->Documents;
    default:
        return nullptr;
    }
}

// Stored straight into the table, as another run of the program left it; the window's editor does not
// follow the pending row meanwhile.
void StoreComparedValues(TDataSet &rows) {
    auto loader = rows.AfterScroll;
    rows.AfterScroll = nullptr;
    rows.Append();
    for (const auto &[field, value] : StoredValues)
        if (TField *f = rows.FindField(field))
            f->SetAsString(Utf8ToAnsi(value));
    rows.Post();
    rows.AfterScroll = loader;
}

// Every title, and every value of the first row, reads whole in its column; the columns that do not
// fit are reached by scrolling sideways. Qt's item and header margins take a few pixels.
void ExpectGridReadsWhole(QTableWidget *grid, const char *window) {
    QHeaderView *header = grid->horizontalHeader();
    int total = 0;
    for (int column = 0; column < grid->columnCount(); ++column) {
        if (grid->isColumnHidden(column))
            continue;
        const int width = grid->columnWidth(column);
        total += width;
        const QTableWidgetItem *title = grid->horizontalHeaderItem(column);
        const int titleWidth = QFontMetrics(title->font()).horizontalAdvance(title->text());
        EXPECT_GE(width, titleWidth + 8) << window << ": title \"" << title->text().toStdString() << "\"";
        if (grid->rowCount() == 0)
            continue;
        const QTableWidgetItem *value = grid->item(0, column);
        const int valueWidth = grid->fontMetrics().horizontalAdvance(value->text());
        EXPECT_GE(width, valueWidth + 8) << window << ": value \"" << value->text().toStdString()
                                         << "\" under \"" << title->text().toStdString() << "\"";
    }
    EXPECT_NE(grid->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    if (total > grid->viewport()->width()) {
        EXPECT_GT(grid->horizontalScrollBar()->maximum(), 0) << window << ": the rest is reached sideways";
    }
    EXPECT_EQ(header->length(), total);
}

std::filesystem::path ArtefactDir() {
    const std::filesystem::path dir = std::filesystem::path(SHELL_ARTEFACT_DIR) / "windows-1024x768";
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace

TEST(WindowSizes, EveryWindowFitsA1024x768Screen) {
    UseScreen(ScreenWidth, ScreenHeight);
    TWindowTestRun run("windowsizes");
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(ScreenWidth, ScreenHeight));
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const std::filesystem::path dir = ArtefactDir();
    std::cout << "window pictures: " << dir.string() << std::endl;
    for (int n = 1; n <= 12; ++n) {
        TForm *form = ProgramForm(n);
        ASSERT_NE(form, nullptr) << "Form" << n;
        const std::string name = "Form" + std::to_string(n);
        SCOPED_TRACE(name);
        QWidget *top = form->Widget();
        EXPECT_LE(top->minimumSize().width(), work.width());
        EXPECT_LE(top->minimumSize().height(), work.height());
        form->Show();
        if (TDataSet *rows = RowsShownIn(n))
            StoreComparedValues(*rows);
        Application->ProcessMessages();
        std::cout << name << ": least " << top->minimumSize().width() << "x" << top->minimumSize().height()
                  << ", opened " << top->width() << "x" << top->height() << std::endl;
        EXPECT_LE(top->minimumSize().width(), work.width());
        EXPECT_LE(top->minimumSize().height(), work.height());
        EXPECT_TRUE(work.contains(top->frameGeometry()))
            << top->frameGeometry().width() << "x" << top->frameGeometry().height() << " at "
            << top->frameGeometry().x() << "," << top->frameGeometry().y();
        ExpectControlsInside(top, name.c_str());
        // The grid takes the room the editor leaves, and that room shows rows.
        for (QTableWidget *grid : top->findChildren<QTableWidget *>()) {
            EXPECT_GE(grid->height(), 120);
            ExpectGridReadsWhole(grid, name.c_str());
        }
        EXPECT_TRUE(top->grab().save(QString::fromStdString((dir / (name + ".png")).string())));
        form->Hide();
    }
}

namespace {

// The box's text line is wide enough for the text: nothing of it scrolls out of sight.
void ExpectShownWhole(TWinControl *box, const char *text) {
    auto *line = qobject_cast<QLineEdit *>(box->Widget());
    if (!line)
        line = box->Widget()->findChild<QLineEdit *>();
    ASSERT_NE(line, nullptr) << text;
    const QString shown = QString::fromUtf8(text);
    EXPECT_EQ(line->text(), shown);
    // The frame, the text margins and the cursor take about ten pixels.
    EXPECT_GE(line->width() - 10, line->fontMetrics().horizontalAdvance(shown))
        << text << ": " << line->width() << " pixels";
}

} // namespace

// Names, clerks, banks and the amount in words read whole in the maximised windows; a drop-down
// list is as wide as its longest entry.
TEST(WindowSizes, NamesAndWordsReadWhole) {
    UseScreen(ScreenWidth, ScreenHeight);
    TWindowTestRun run("windownames");
    struct TCase {
        TForm *Window;
        TWinControl *Box;
        const char *Text;
    };
    const TCase cases[] = {
        {Form1, Form1->megbizonev, "Győri Általános Iskola Zrt."},
        {Form1, Form1->jogosultnev, "Szegedi Óvoda és Bölcsőde Kft."},
        {Form4, Form4->ugyintezo, "Kovács Éva, +36 1 234 5678"},
        {Form4, Form4->megbizonev, "Győri Általános Iskola, Győr"},
        {Form4, Form4->kedvbanknev, "Országos Takarékpénztár Zrt., Budapest"},
        {Form4, Form4->osszegb, "egymillió-kétszázharmincnégyezer-ötszázhatvanhét"},
        {Form6, Form6->szervnev, "Győri Általános Iskola Zrt."},
        {Form7, Form7->szervnev, "Győri Általános Iskola Zrt."},
        {Form8, Form8->szervnev, "Győri Általános Iskola Zrt."},
        {Form9, Form9->szervnev, "Győri Általános Iskola Zrt"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Window->Name);
        c.Window->Show();
        if (auto *combo = dynamic_cast<TComboBox *>(c.Box))
            combo->SetText(Utf8ToAnsi(c.Text));
        else if (auto *edit = dynamic_cast<TEdit *>(c.Box))
            edit->SetText(Utf8ToAnsi(c.Text));
        Application->ProcessMessages();
        ExpectShownWhole(c.Box, c.Text);
    }
    const QString longest = QString::fromUtf8("Szegedi Óvoda, Bölcsőde és Családsegítő Központ");
    Form8->szervnev->Items().Assign(std::vector<AnsiString>{"Rövid"_a, FromQString(longest)});
    QAbstractItemView *list = Form8->szervnev->ComboBox()->view();
    EXPECT_GT(list->minimumWidth(), list->fontMetrics().horizontalAdvance(longest));
    const std::filesystem::path dir = ArtefactDir();
    for (TForm *window : {static_cast<TForm *>(Form1), static_cast<TForm *>(Form4)})
        EXPECT_TRUE(window->Widget()->grab().save(
            QString::fromStdString((dir / (window->Name + "-names.png")).string())));
}

// The amount in words reads whole for the longest words of a nine-digit amount, typed into the
// order's amount box and left; words longer than the box show their start.
TEST(WindowSizes, TheAmountInWordsReadsWhole) {
    UseScreen(ScreenWidth, ScreenHeight);
    TWindowTestRun run("windowwords");
    Form4->Show();
    Application->ProcessMessages();
    auto leaveAmount = [](const char *typed) {
        Form4->osszegsz->SetText("");
        Form4->osszegsz->SetFocus();
        QTest::keyClicks(Form4->osszegsz->Widget(), typed);
        Form4->osszegb->SetFocus(); // leaving the box spells the amount
        Application->ProcessMessages();
    };
    leaveAmount("999999999,99");
    ExpectShownWhole(Form4->osszegb, "KILENCSZÁZKILENCVENKILENCMILLIÓ KILENCSZÁZKILENCVENKILENCEZER "
                                     "KILENCSZÁZKILENCVENKILENC  99/100");
    leaveAmount("1234567,89");
    ExpectShownWhole(Form4->osszegb, "EGYMILLIÓ KETTŐSZÁZHARMINCNÉGYEZER ÖTSZÁZHATVANHÉT  89/100");

    leaveAmount("9876543210987654");
    QLineEdit *words = Form4->osszegb->LineEdit();
    ASSERT_GT(words->fontMetrics().horizontalAdvance(words->text()), words->width());
    EXPECT_TRUE(words->text().startsWith(QString::fromUtf8("KILENCBILLIÁRD NYOLCSZÁZHETVENHATBILLIÓ")));
    EXPECT_EQ(words->cursorPosition(), 0) << "the start in view";
    const std::filesystem::path dir = ArtefactDir();
    EXPECT_TRUE(Form4->Widget()->grab().save(QString::fromStdString((dir / "Form4-words.png").string())));
}

// Left by Tab, the amount box spells the amount into the words box, which takes the focus with the
// words selected and their start in view, and keeps the start in view when Tab moves on.
TEST(WindowSizes, TheWordsOfALongAmountShowTheirStartAfterATab) {
    UseScreen(ScreenWidth, ScreenHeight);
    TWindowTestRun run("windowwordstab");
    Form4->Show();
    Application->ProcessMessages();
    QApplication::setActiveWindow(Form4->Widget());
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form4->Widget()));
    Form4->osszegsz->SetText("");
    Form4->osszegsz->SetFocus();
    QTest::keyClicks(Form4->osszegsz->Widget(), "9876543210987654,32");
    QTest::keyClick(Form4->osszegsz->Widget(), Qt::Key_Tab);
    QLineEdit *words = Form4->osszegb->LineEdit();
    ASSERT_EQ(QApplication::focusWidget(), words);
    ASSERT_GT(words->fontMetrics().horizontalAdvance(words->text()), words->width());
    EXPECT_TRUE(words->text().startsWith(QString::fromUtf8("KILENCBILLIÁRD NYOLCSZÁZHETVENHATBILLIÓ")));
    EXPECT_EQ(words->selectedText(), words->text()) << "the words selected, as Tab selects";
    EXPECT_EQ(words->cursorPosition(), 0) << "the start in view";
    QTest::keyClick(words, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), words);
    EXPECT_EQ(words->cursorPosition(), 0) << "the start stays in view";
    const std::filesystem::path dir = ArtefactDir();
    EXPECT_TRUE(Form4->Widget()->grab().save(QString::fromStdString((dir / "Form4-words-tab.png").string())));
}
