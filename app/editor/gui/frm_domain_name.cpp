/*
 * Asks for a domain name in a modal dialog and leaves the answer in
 * model::maskPartition.DomainNameText. OK stores the typed text after two name checks. Cancel,
 * Escape and the title-bar close all clear it. The automatic-numbering box fills the text with
 * AutomaticDomainName of the current domain plus one and locks the box until it is unchecked.
 * ShowModal calls exec unless a hook set through ModalHook is present; in that case the hook gets
 * the dialog and exec is not called. frmDomainName builds one dialog on demand and keeps it in a
 * guarded pointer, so a new one is built after DestroyDomainNameDialog.
 */
#include "app/editor/gui/frm_domain_name.h"

#include "app/core/model/model.h"
#include "app/editor/core/domain_names.h"
#include "platform/accessibility.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace editor {

FrmDomainName::FrmDomainName(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmDomainName");
    setWindowTitle("Enter the Domain Name:");
    setModal(true);
    auto* lay = new QVBoxLayout(this);
    // The words "Domain Name" are real text, not a placeholder; showEvent selects them so the
    // first keystroke replaces them.
    txtDomainName = new QLineEdit("Domain Name", this);
    txtDomainName->setObjectName("txtDomainName");
    txtDomainName->setAccessibleName("Enter the Domain Name");
    // The box's only caption is the question in the title bar.
    platform::LabelBy(*txtDomainName, *this);
    chkAutomaticallyNumberDomains = new QCheckBox("&Automatically Number Domain Names", this);
    chkAutomaticallyNumberDomains->setObjectName("chkAutomaticallyNumberDomains");
    cmdOK = new QPushButton("&OK", this);
    cmdOK->setObjectName("cmdOK");
    // With auto-default off on both buttons, no button turns default on focus, so QDialog's own
    // Enter handling clicks nothing.
    cmdOK->setAutoDefault(false);
    cmdCancel = new QPushButton("&Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    cmdCancel->setAutoDefault(false);
    lay->addWidget(txtDomainName);
    lay->addWidget(chkAutomaticallyNumberDomains);
    auto* row = new QHBoxLayout;
    row->addWidget(cmdOK);
    row->addWidget(cmdCancel);
    lay->addLayout(row);
    connect(chkAutomaticallyNumberDomains, &QCheckBox::toggled, this, [this] { chkAutomaticallyNumberDomains_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    // Enter in the text box reaches the dialog's key handling, which runs OK once.
}

std::function<void(FrmDomainName&)>& FrmDomainName::ModalHook()
{
    // One hook is shared by every instance and is empty until a caller assigns it; the empty
    // function is what lets ShowModal fall back to exec.
    static std::function<void(FrmDomainName&)> hook;
    return hook;
}

void FrmDomainName::ShowModal()
{
    if (ModalHook()) {
        ModalHook()(*this);
        return;
    }
    exec();
}

void FrmDomainName::chkAutomaticallyNumberDomains_Click()
{
    if (chkAutomaticallyNumberDomains->checkState() == Qt::Checked) {
        txtDomainName->setText(QString::fromStdString(AutomaticDomainName(model::maskPartition.CurrentDomain + 1)));
        txtDomainName->setEnabled(false);
    } else {
        txtDomainName->setEnabled(true);
        // The automatic name just left in the box is selected, so typing replaces it at once.
        txtDomainName->selectAll();
        if (isVisible()) txtDomainName->setFocus();
    }
}

void FrmDomainName::cmdOK_Click()
{
    const std::string text = txtDomainName->text().toStdString();
    // A name with an illegal character is refused before anything is stored; the text stays,
    // selected, for correction.
    if (IllegalFilenameCharacterCheck(text)) {
        model::ShowMsg(IllegalDomainNameMessage(), 16, "Invalid Domain Name");
        txtDomainName->selectAll();
        txtDomainName->setFocus();
        return;
    }
    // The partition loader and the crop job refuse the same names: a name
    // accepted here always loads again.
    if (!text.empty() && !IsNumericName(text) && !IsSafeDomainName(text)) {
        model::ShowMsg(UnsafeDomainNameMessage(), 16, "Invalid Domain Name");
        txtDomainName->selectAll();
        txtDomainName->setFocus();
        return;
    }
    // Only a name that passes both checks reaches the model; an empty name skips the second check.
    model::maskPartition.DomainNameText = text;
    hide();
    // done is called only when the dialog is modal; shown modeless, hide alone ends it.
    if (isModal()) done(QDialog::Accepted);
}

void FrmDomainName::cmdCancel_Click()
{
    hide();
    if (isModal()) done(QDialog::Rejected);
    // The name is cleared after done, but still before exec returns, because done only asks the
    // event loop to stop.
    model::maskPartition.DomainNameText.clear();
}

void FrmDomainName::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    txtDomainName->selectAll();
    txtDomainName->setFocus();
}

void FrmDomainName::closeEvent(QCloseEvent* e)
{
    // Ignoring the event stops Qt from closing the window itself, so the close works exactly like
    // Cancel and clears the name.
    e->ignore();
    cmdCancel_Click();
}

void FrmDomainName::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        cmdOK_Click();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        cmdCancel_Click();
        return;
    }
    QDialog::keyPressEvent(e);
}

namespace {
// The guarded pointer turns null when the dialog is deleted, and the next frmDomainName call then
// builds a fresh one.
QPointer<FrmDomainName> gDialog;
}

FrmDomainName& frmDomainName()
{
    if (!gDialog) gDialog = new FrmDomainName;
    return *gDialog;
}

void DestroyDomainNameDialog() { delete gDialog.data(); }

} // namespace editor
