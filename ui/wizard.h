// The page-by-page wizard: a frame window holding one page per step, of which one is shown
// at a time, each with Next, Back and Cancel. The table of pages says which page Next and
// Back lead to and which check runs on Next. Shared by the viewer's configuration wizard
// and the installer. Window thread only.
#pragma once
#include <QString>

class QWidget;
class QPushButton;
class QVBoxLayout;

// The buttons every page has (their object names are "item 56", "item 57", "item 2").
enum { WIZ_NEXT = 56, WIZ_BACK = 57, WIZ_CANCEL = 2 };

struct WIZPAGE {
    int id;                       // the page's number, also its name in the table
    int prev;                     // the page Back shows
    int next;                     // the page Next shows when there is no func or it gives 0
    int (*func)(QWidget *page);   // run on Next; a nonzero result is the page to show instead
    QWidget *hwnd;                // the page, once the wizard has made it
};

// The table in use, ended by an entry whose id is 0. The program sets it before it makes
// its pages and keeps it for the wizard's life.
extern WIZPAGE *wizard_pages;
// Called with every page goto_page shows (the viewer hands page clicks to it); may be null.
extern void (*wizard_page_shown)(QWidget *page);

// find_page_from_id: the table entry of page `id`, or null.
WIZPAGE *find_page_from_id(int id);
// goto_page: hides `current` (may be null) and shows page `id`, whose Next becomes the
// default button with the focus (Cancel when Next is disabled). An unknown id does nothing.
void goto_page(QWidget *current, int id);
// next_page: what Next does on `page`: its func's page when that gives one, else `next`.
void next_page(QWidget *page);
// prev_page: what Back does on `page`.
void prev_page(QWidget *page);

// wizard_set_button_texts: the texts of Back, Next and Cancel on the pages made from now
// on, in the program's language (until set, Qt's English ones).
void wizard_set_button_texts(const QString &back, const QString &next, const QString &cancel);

// wizard_make_page: makes page `id` inside `frame` (hidden) with a heading, a body for the
// page's own controls and the row of Next, Back and Cancel; Next and Back are wired to
// next_page and prev_page, Cancel to `cancel`. Stores the page in the table.
QWidget *wizard_make_page(QWidget *frame, int id, const QString &heading,
                          void (*cancel)(QWidget *page));
// wizard_page_body: the layout to add a page's controls to.
QVBoxLayout *wizard_page_body(QWidget *page);
// wizard_button: Next, Back or Cancel of a page.
QPushButton *wizard_button(QWidget *page, int id);
