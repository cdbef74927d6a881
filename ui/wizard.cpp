/*
 * Steps through pages by showing one child widget of a frame and hiding another, guided by the
 * table in wizard_pages. wizard_make_page builds a hidden page and records it in its table entry;
 * from then on a click on Next or Back looks the entry up by widget, picks a target id and hands
 * it to goto_page. The table must therefore be set before the pages are made, and the button texts
 * before the pages that use them.
 */
#include "ui/wizard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

WIZPAGE *wizard_pages = nullptr;
void (*wizard_page_shown)(QWidget *page) = nullptr;

namespace {

QString back_text, next_text, cancel_text;

WIZPAGE *page_of(QWidget *page) {
    for (WIZPAGE *p = wizard_pages; p && p->id; p++)
        if (p->hwnd == page) return p;
    return nullptr;
}

}  // namespace

WIZPAGE *find_page_from_id(int id) {
    for (WIZPAGE *p = wizard_pages; p && p->id; p++)
        if (p->id == id) return p;
    return nullptr;
}

void goto_page(QWidget *current, int id) {
    WIZPAGE *target = find_page_from_id(id);
    // Tested before anything is hidden, so an id that is unknown or whose page is not made yet
    // leaves the current page showing.
    if (!target || !target->hwnd) return;
    if (current && current != target->hwnd) current->hide();
    target->hwnd->show();
    if (wizard_page_shown) wizard_page_shown(target->hwnd);
    QPushButton *next = wizard_button(target->hwnd, WIZ_NEXT);
    QPushButton *focus = next && next->isEnabled() ? next : wizard_button(target->hwnd, WIZ_CANCEL);
    if (focus) {
        focus->setDefault(true);
        focus->setFocus();
    }
}

void next_page(QWidget *page) {
    WIZPAGE *p = page_of(page);
    if (!p) return;
    int to = 0;
    // A callback that closes the wizard must also clear this hwnd or the table: the lookup after
    // it compares pointers only.
    if (p->func) to = p->func(page);
    // The callback may have closed the wizard itself.
    if (!page_of(page)) return;
    goto_page(page, to ? to : p->next);
}

void prev_page(QWidget *page) {
    WIZPAGE *p = page_of(page);
    if (!p) return;
    if (QPushButton *back = wizard_button(page, WIZ_BACK)) back->setDefault(false);
    // A prev of 0 matches no entry, since the lookup stops at id 0, so the page then stays.
    goto_page(page, p->prev);
}

void wizard_set_button_texts(const QString &back, const QString &next, const QString &cancel) {
    back_text = back;
    next_text = next;
    cancel_text = cancel;
}

QWidget *wizard_make_page(QWidget *frame, int id, const QString &heading,
                          void (*cancel)(QWidget *page)) {
    auto *page = new QWidget(frame);
    page->setObjectName(QString("page %1").arg(id));
    auto *outer = new QVBoxLayout(page);
    auto *title = new QLabel(heading, page);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    title->setFont(f);
    title->setWordWrap(true);
    outer->addWidget(title);
    auto *body = new QVBoxLayout;
    body->setObjectName("body");
    outer->addLayout(body, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *back = new QPushButton(back_text.isEmpty() ? QObject::tr("< &Back") : back_text, page);
    back->setObjectName("item 57");
    auto *next = new QPushButton(next_text.isEmpty() ? QObject::tr("&Next >") : next_text, page);
    next->setObjectName("item 56");
    auto *cancel_button = new QPushButton(cancel_text.isEmpty() ? QObject::tr("Cancel") : cancel_text, page);
    cancel_button->setObjectName("item 2");
    row->addWidget(back);
    row->addWidget(next);
    row->addSpacing(12);
    row->addWidget(cancel_button);
    outer->addLayout(row);
    // With page as the context object, Qt drops these connections when the page is destroyed.
    QObject::connect(next, &QPushButton::clicked, page, [page] { next_page(page); });
    QObject::connect(back, &QPushButton::clicked, page, [page] { prev_page(page); });
    QObject::connect(cancel_button, &QPushButton::clicked, page, [page, cancel] {
        if (cancel) cancel(page);
    });
    page->hide();
    // An id absent from the table still yields a page, but its Next and Back do nothing.
    if (WIZPAGE *p = find_page_from_id(id)) p->hwnd = page;
    return page;
}

QVBoxLayout *wizard_page_body(QWidget *page) {
    return page ? page->findChild<QVBoxLayout *>("body") : nullptr;
}

QPushButton *wizard_button(QWidget *page, int id) {
    return page ? page->findChild<QPushButton *>(QString("item %1").arg(id)) : nullptr;
}
