// The mandatory-field validator's rules, one template per check kind over the window whose controls
// it reads (any class with controls of the listed names whose Text() gives the control's text), so
// that each kind runs against the real window and, in tests, against a stand-in set of controls.
// Missing fields come first as "-<caption>"; broken rules follow after a line "Hiba:".
#pragma once

#include <functional>
#include <vector>

#include "Cp1250.h"
#include "Rtltypes.h"

using TProblemLines = std::vector<AnsiString>;

// Leading and trailing blanks and control characters removed.
AnsiString TrimmedText(const AnsiString &text);
// An account: every '-' removed, then trimmed.
AnsiString AccountText(const AnsiString &text);
// An amount or page number: every '.' removed, then trimmed.
AnsiString AmountText(const AnsiString &text);
// The value of an amount text (EConvertError when it is not a number); 0 for an empty one.
double AmountValue(const AnsiString &text);
// A page number (EConvertError when it is not an integer); 0 for an empty one.
Integer PageValue(const AnsiString &text);
// Two amounts as whole numbers after every blank is removed ("01234" equals "1234"), amounts with
// decimals by their value ("1234.5" equals "1234.50"); other texts are compared as they are then.
bool SameAmount(const AnsiString &a, const AnsiString &b);
// The account-format rule of the HUF orders: blanks removed, then split at the first and the last
// '-': 8, 8 and 0 or 8 characters.
bool AccountFormatValid(const AnsiString &text);

// What the look-up of a linked supplementary sheet found.
struct TSheetLookupResult {
    bool NoDatabase = false; // the sheet database file or its table does not exist
    bool Found = false;
    AnsiString kbszam;      // the order's receipt number stored on the sheet
    AnsiString uosszegossz; // the sheet's total
};
// Finds the first sheet whose bsorszam equals the given text exactly.
using TSheetLookup = std::function<TSheetLookupResult(const AnsiString &bsorszam)>;

// Kind 0: the foreign-currency order.
template <class W> void CheckForeignOrder(const W &w, TProblemLines &lines) {
    if (TrimmedText(w.sorszam->Text()).empty())
        lines.push_back("-Sorszám"_a);
    AnsiString account = AccountText(w.megbizoszamlaszam->Text());
    if (account.empty() || account == "HU")
        lines.push_back("-Megbízó számlaszáma"_a);
    if (TrimmedText(w.megbizonev->Text()).empty())
        lines.push_back("-Megbízó neve"_a);
    if (AccountText(w.kedvszamlaszam->Text()).empty())
        lines.push_back("-Kedvezményezett számlaszáma"_a);
    if (TrimmedText(w.kedvnev->Text()).empty())
        lines.push_back("-Kedvezményezett neve"_a);
    if (TrimmedText(w.szdevizanem->Text()).empty())
        lines.push_back("-A számla devizaneme"_a);
    if (TrimmedText(w.mdevizanem->Text()).empty())
        lines.push_back("-A megbízás devizaneme"_a);
    if (TrimmedText(w.udevizanem->Text()).empty())
        lines.push_back("-Az utalás devizaneme"_a);
    if (TrimmedText(w.fizetesmod->Text()).empty())
        lines.push_back("-A fizetés módja"_a);
    if (TrimmedText(w.ktgmod->Text()).empty())
        lines.push_back("-A költségviselés módja"_a);
    AnsiString amount = AmountText(w.osszegsz->Text());
    if (amount.empty()) {
        lines.push_back("-A megbízás összege"_a);
    } else if (AmountValue(amount) <= 0) {
        lines.push_back("Hiba:");
        lines.push_back("-A megbízás összege nem lehet nulla!"_a);
    }
}

// Kinds 1 and 7: the supplementary sheet. orderAmount is the linked order's amount control text,
// compared only while the sheet's "Elfogad" button is visible.
template <class W> void CheckSheet(const W &w, const AnsiString *orderAmount, TProblemLines &lines) {
    if (TrimmedText(w.bsorszam->Text()).empty())
        lines.push_back("-Sorszám"_a);
    if (TrimmedText(w.szervnev->Text()).empty())
        lines.push_back("-Költségvetési szerv neve"_a);
    if (AccountText(w.szervszamlaszam->Text()).empty())
        lines.push_back("-Költségvetési szerv számlaszáma"_a);
    if (w.elfogad->Visible() && orderAmount &&
        !SameAmount(TrimmedText(w.uosszegossz->Text()), TrimmedText(*orderAmount))) {
        lines.push_back("Hiba:");
        lines.push_back("-Az Összeg nem egyezik meg az Átutalási megbízáson lévôvel!"_a);
    }
}

// Kind 2: KT-01.
template <class W> void CheckKT01(const W &w, TProblemLines &lines) {
    if (TrimmedText(w.bsorszam->Text()).empty())
        lines.push_back("-Sorszám"_a);
    if (TrimmedText(w.szervnev->Text()).empty())
        lines.push_back("-Költségvetési szerv neve"_a);
    if (AccountText(w.szervszamlaszam->Text()).empty())
        lines.push_back("-Költségvetési szerv számlaszáma"_a);
    if (TrimmedText(w.szerzodesszam->Text()).empty())
        lines.push_back("-Szerződés száma"_a);
    if (TrimmedText(w.targy->Text()).empty())
        lines.push_back("-Kötelezettségvállalás tárgya"_a);
    if (TrimmedText(w.osszege->Text()).empty())
        lines.push_back("-Kötelezettségvállalás összege"_a);
    if (TrimmedText(w.osszegossz->Text()).empty())
        lines.push_back("-Összesen"_a);
    Integer pages = PageValue(w.osszesoldal->Text());
    Integer page = PageValue(w.oldalszam->Text());
    // Only a one-page document (or one without page numbers) must add up.
    if ((pages == 0 && page == 0) || (pages == 1 && page == 1)) {
        if (AmountValue(AmountText(w.osszege->Text())) != AmountValue(AmountText(w.osszegossz->Text()))) {
            lines.push_back("Hiba:");
            lines.push_back("-Az Összeg és az Összesen mezô értéke meg kell egyezzen!"_a);
        }
    }
}

// Kinds 3 (withOriginalAmount) and 4: KT-02 and KT-03.
template <class W> void CheckReferenceForm(const W &w, TProblemLines &lines) {
    if (TrimmedText(w.bsorszam->Text()).empty())
        lines.push_back("-Sorszám"_a);
    if (TrimmedText(w.szervnev->Text()).empty())
        lines.push_back("-Költségvetési szerv neve"_a);
    if (AccountText(w.szervszamlaszam->Text()).empty())
        lines.push_back("-Költségvetési szerv számlaszáma"_a);
    if (TrimmedText(w.hivatkozasiszam->Text()).empty())
        lines.push_back("-Kötelezettségvállalás harvondai hivatkozási száma"_a);
    if (TrimmedText(w.ev->Text()).empty())
        lines.push_back("-Év"_a);
}
template <class W> void CheckKT02(const W &w, TProblemLines &lines) {
    CheckReferenceForm(w, lines);
    if (TrimmedText(w.eosszeg->Text()).empty())
        lines.push_back("-Kötelezettségvállalás eredeti összege"_a);
}

// Kinds 5 and 6: the HUF transfer order, with the linked sheet looked up by kiegszam.
template <class W> void CheckTransferOrder(const W &w, const TSheetLookup &lookup, TProblemLines &lines) {
    bool payerMissing = TrimmedText(w.megbizonev->Text()).empty();
    bool payerAccountMissing = AccountText(w.megbizoszamlaszam->Text()).empty();
    bool beneficiaryAccountMissing = AccountText(w.jogosultszamlaszam->Text()).empty();
    if (payerMissing)
        lines.push_back("-Fizető fél neve"_a);
    if (payerAccountMissing)
        lines.push_back("-Fizető fél pénzforgalmi jelzőszáma"_a);
    if (TrimmedText(w.jogosultnev->Text()).empty())
        lines.push_back("-Kedvezményezett neve"_a);
    if (beneficiaryAccountMissing)
        lines.push_back("-Kedvezményezett pénzforgalmi jelzőszáma"_a);
    if (AmountText(w.osszeg->Text()).empty())
        lines.push_back("-Összeg"_a);
    if (TrimmedText(w.bizonylat->Text()).empty())
        lines.push_back("-Bizonylat"_a);

    bool payerFormat = !payerAccountMissing && !AccountFormatValid(w.megbizoszamlaszam->Text());
    bool beneficiaryFormat = !beneficiaryAccountMissing && !AccountFormatValid(w.jogosultszamlaszam->Text());
    bool noDatabase = false, numberDiffers = false, amountDiffers = false, notFound = false;
    if (!TrimmedText(w.kiegszam->Text()).empty() && lookup) {
        TSheetLookupResult sheet = lookup(w.kiegszam->Text());
        if (sheet.NoDatabase) {
            noDatabase = true;
        } else if (!sheet.Found) {
            notFound = true;
        } else {
            numberDiffers = sheet.kbszam != TrimmedText(w.bizonylat->Text());
            amountDiffers = !SameAmount(TrimmedText(sheet.uosszegossz), TrimmedText(w.osszeg->Text()));
        }
    }
    if (!(payerFormat || beneficiaryFormat || noDatabase || numberDiffers || amountDiffers || notFound))
        return;
    lines.push_back("Hiba:");
    if (payerFormat)
        lines.push_back("-Fizető fél pénzforgalmi jelzőszáma formátuma nem megfelelô!"_a);
    if (beneficiaryFormat)
        lines.push_back("-Kedvezményezett pénzforgalmi jelzőszáma formátuma nem megfelelô!"_a);
    if (noDatabase) {
        lines.push_back("-A kiegészítô szelvény adatbázis nem létezik!"_a);
        return;
    }
    if (numberDiffers)
        lines.push_back("-A Bizonylatszám nem egyezik meg a Kiegészítô szelvényen lévôvel!"_a);
    if (amountDiffers)
        lines.push_back("-Az Összeg nem egyezik meg a Kiegészítô szelvényen lévôvel!"_a);
    if (notFound)
        lines.push_back("-Nincs ilyen kiegészítô szelvény!"_a);
}
