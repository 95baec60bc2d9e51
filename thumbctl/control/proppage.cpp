// The control's property page and its page object.
#include "thumbctl/control/proppage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include "thumbctl/control/host/controlbase.h"

namespace thumbctl {

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

QComboBox* Combo(QWidget* parent, std::initializer_list<const char*> entries, const char* name)
{
    auto* c = new QComboBox(parent);
    for (const char* e : entries) c->addItem(U(e));
    c->setObjectName(name);
    return c;
}

QLabel* Buddy(const char* text, QWidget* control)
{
    auto* l = new QLabel(U(text));
    l->setBuddy(control);
    return l;
}

} // namespace

ThumbnailPageWidget::ThumbnailPageWidget(QWidget* parent) : PropertyPageWidget(parent)
{
    // The order of entries is the value mapping: for caption type, data source and scroll
    // direction an entry's index is its property value minus 1, while for sort type the index is
    // the value itself (see loadFromObjects and applyToObjects).
    captionType_ = Combo(this, {"ｷｬﾌﾟｼｮﾝなし", "ｲﾝﾃﾞｯｸｽ番号", "ﾌｧｲﾙ名", "ｷｰ文字列", "ﾗﾍﾞﾙ文字列"}, "CaptionType");
    sortType_ = Combo(this,
                      {"ｿｰﾄなし", "ﾌｧｲﾙ名(昇順)", "ﾌｧｲﾙ名(降順)", "ﾌｧｲﾙ拡張子(昇順)", "ﾌｧｲﾙ拡張子(降順)",
                       "ﾌｧｲﾙ日付(昇順)", "ﾌｧｲﾙ日付(降順)", "ｷｰ文字列(昇順)", "ｷｰ文字列(降順)", "ﾗﾍﾞﾙ文字列(昇順)",
                       "ﾗﾍﾞﾙ文字列(降順)"},
                      "SortType");
    dataSource_ = Combo(this, {"直接ﾌｧｲﾙ指定", "ﾌｫﾙﾀﾞ指定", "ﾏﾙﾁﾍﾟｰｼﾞ指定", "間接ﾌｧｲﾙ指定"}, "DataSource");
    scrollDirection_ = Combo(this, {"垂直方向", "水平方向"}, "ScrollDirection");
    dataPath_ = new QLineEdit(this);
    pattern_ = new QLineEdit(this);
    selectLimit_ = new QLineEdit(this);
    // The validator keeps the text to integers, but applyToObjects still reads it with toInt,
    // which gives 0 for text it cannot read, such as an empty box or a lone "-".
    selectLimit_->setValidator(new QIntValidator(selectLimit_));
    topIndex_ = new QLineEdit(this);
    topIndex_->setValidator(new QIntValidator(topIndex_));
    width_ = new QSpinBox(this);
    height_ = new QSpinBox(this);
    // The range fits a signed 16-bit value, which applyToObjects writes as a Short.
    for (QSpinBox* s : {width_, height_}) s->setRange(1, 32767);
    autoUpdate_ = new QCheckBox(U("自動更新(&U)"), this);

    auto* left = new QFormLayout;
    left->addRow(Buddy("ｷｬﾌﾟｼｮﾝ形式(&T):", captionType_), captionType_);
    left->addRow(Buddy("ｿｰﾄ形式(&S):", sortType_), sortType_);
    left->addRow(Buddy("ﾃﾞｰﾀ指定方法(&D):", dataSource_), dataSource_);
    left->addRow(Buddy("表示対象ﾊﾟｽ(&P):", dataPath_), dataPath_);
    left->addRow(Buddy("検索条件(&C):", pattern_), pattern_);
    auto* right = new QFormLayout;
    right->addRow(Buddy("ｽｸﾛｰﾙ方向(&R):", scrollDirection_), scrollDirection_);
    right->addRow(Buddy("選択上限数(&M):", selectLimit_), selectLimit_);
    right->addRow(Buddy("初期表示番号(&I):", topIndex_), topIndex_);
    auto* size = new QGroupBox(U("ｻｲｽﾞ"), this);
    auto* sizeForm = new QFormLayout(size);
    sizeForm->addRow(Buddy("幅(&W):", width_), width_);
    sizeForm->addRow(Buddy("高さ(&H):", height_), height_);
    right->addRow(size);
    right->addRow(autoUpdate_);
    // Giving the layout this page as parent installs it, with the two forms as its left and right
    // columns.
    auto* columns = new QHBoxLayout(this);
    columns->addLayout(left);
    columns->addLayout(right);

    // Accessible names: the label text beside each control.
    const std::pair<QWidget*, const char*> names[] = {
        {captionType_, "ｷｬﾌﾟｼｮﾝ形式"}, {sortType_, "ｿｰﾄ形式"}, {dataSource_, "ﾃﾞｰﾀ指定方法"},
        {dataPath_, "表示対象ﾊﾟｽ"}, {pattern_, "検索条件"}, {scrollDirection_, "ｽｸﾛｰﾙ方向"},
        {selectLimit_, "選択上限数"}, {topIndex_, "初期表示番号"}, {width_, "幅"}, {height_, "高さ"},
        {autoUpdate_, "自動更新"}};
    for (const auto& n : names) n.first->setAccessibleName(U(n.second));

    // QComboBox::activated and QLineEdit::textEdited come only from the user, not from
    // setCurrentIndex or setText, so loading values never marks the page changed through these.
    for (QComboBox* c : {dataSource_, captionType_, scrollDirection_, sortType_})
        connect(c, qOverload<int>(&QComboBox::activated), this, [this] { setDirty(true); });
    for (QLineEdit* e : {dataPath_, pattern_, selectLimit_, topIndex_})
        connect(e, &QLineEdit::textEdited, this, [this] { setDirty(true); });
    // Typing marks the page changed even before the text is a valid size.
    for (QSpinBox* s : {width_, height_})
        connect(s->findChild<QLineEdit*>(), &QLineEdit::textEdited, this, [this] { setDirty(true); });
    // QCheckBox::toggled is also emitted by setChecked, which is why loadFromObjects blocks its
    // signals.
    connect(autoUpdate_, &QCheckBox::toggled, this, [this] { setDirty(true); });
}

QString ThumbnailPageWidget::caption() const { return U("全般"); }

void ThumbnailPageWidget::loadFromObjects()
{
    // An out-of-range value selects nothing (index -1), and applyToObjects then leaves that
    // property unwritten. For example, CaptionType 0 gives index -1 and a blank box.
    auto select = [](QComboBox* c, int index) { c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1); };
    const QSignalBlocker b1(width_), b2(height_), b3(autoUpdate_);
    dataPathBytes_ = getProperty("DataPath").text();
    patternBytes_ = getProperty("Pattern").text();
    dataPath_->setText(QString::fromStdString(dataPathBytes_));
    pattern_->setText(QString::fromStdString(patternBytes_));
    selectLimit_->setText(QString::number(getProperty("SelectLimit").integer()));
    // setValue clamps to 1..32767, so a stored 0 shows as 1 and is written back as 1 on apply.
    height_->setValue(getProperty("ThumbnailHeight").integer());
    width_->setValue(getProperty("ThumbnailWidth").integer());
    topIndex_->setText(QString::number(getProperty("TopIndex").integer()));
    select(captionType_, getProperty("CaptionType").integer() - 1);
    select(dataSource_, getProperty("DataSource").integer() - 1);
    select(scrollDirection_, getProperty("ScrollDirection").integer() - 1);
    // No minus 1 here: sort value 0 is the first entry.
    select(sortType_, getProperty("SortType").integer());
    autoUpdate_->setChecked(getProperty("AutoUpdate").boolean());
    setDirty(false);
    update();
}

bool ThumbnailPageWidget::applyToObjects(std::string* error)
{
    // Sizes typed past the spin range are refused before anything is written.
    for (QSpinBox* s : {height_, width_}) {
        // The check uses the text as typed, because value() can still hold the last accepted
        // number while the box shows something else.
        const QString typed = s->cleanText();
        bool ok = false;
        const int v = typed.toInt(&ok);
        if (!ok || v < 1 || v > 32767) {
            if (error) *error = "Enter an integer between 1 and 32767.";
            // Returning before any put means a refused size leaves every property as it was.
            s->setFocus();
            return false;
        }
    }
    auto put = [&](const char* name, const host::Variant& v) { return putProperty(name, v, error); };
    // A box whose text is still what its bytes showed gives those bytes back.
    auto bytesOf = [](const QLineEdit* box, const std::string& loaded) {
        // Loaded bytes that are not UTF-8 show as U+FFFD, which converts back as EF BF BD.
        // Comparing against the decoded original returns the original bytes while the text is
        // untouched.
        return box->text() == QString::fromStdString(loaded) ? loaded : box->text().toStdString();
    };
    // The chain stops at the first put that fails: the properties written before it stay written,
    // and the later ones are not written.
    bool ok = put("DataPath", host::Variant::String(bytesOf(dataPath_, dataPathBytes_))) &&
              put("Pattern", host::Variant::String(bytesOf(pattern_, patternBytes_))) &&
              put("SelectLimit", host::Variant::Long(selectLimit_->text().toInt())) &&
              put("ThumbnailHeight", host::Variant::Short(int16_t(height_->value()))) &&
              put("ThumbnailWidth", host::Variant::Short(int16_t(width_->value()))) &&
              put("TopIndex", host::Variant::Long(topIndex_->text().toInt()));
    // Index to value is plus 1, so the third entry (index 2) writes 3. A box showing no entry
    // writes nothing.
    if (ok && captionType_->currentIndex() >= 0)
        ok = put("CaptionType", host::Variant::Short(int16_t(captionType_->currentIndex() + 1)));
    if (ok && dataSource_->currentIndex() >= 0)
        ok = put("DataSource", host::Variant::Short(int16_t(dataSource_->currentIndex() + 1)));
    if (ok && scrollDirection_->currentIndex() >= 0)
        ok = put("ScrollDirection", host::Variant::Short(int16_t(scrollDirection_->currentIndex() + 1)));
    if (ok && sortType_->currentIndex() >= 0)
        ok = put("SortType", host::Variant::Short(int16_t(sortType_->currentIndex())));
    if (ok) ok = put("AutoUpdate", host::Variant::Bool(autoUpdate_->isChecked()));
    // Only a full success clears the changed mark, so after a failure the page still counts as
    // changed.
    if (ok) setDirty(false);
    return ok;
}

// The module count held for the object's life makes DllCanUnloadNow answer not yet while a page
// object exists.
CThumbnailPropPage::CThumbnailPropPage() { host::ModuleAddRef(); }

CThumbnailPropPage::~CThumbnailPropPage()
{
    // Drops the references that SetObjects took.
    for (host::Dispatch* d : objects_) d->Release();
    host::ModuleRelease();
}

host::Status CThumbnailPropPage::QueryInterface(const std::string& iid, void** out)
{
    if (!out) return host::kInvalidPointer;
    *out = nullptr;
    if (iid != host::kIidUnknown && iid != host::kIidPropertyPage) return host::kNoInterface;
    // The reference added here belongs to the caller who receives *out.
    AddRef();
    *out = static_cast<host::PropertyPageObject*>(this);
    return host::kOk;
}

uint32_t CThumbnailPropPage::Release()
{
    // refs_ starts at 1 for the reference Create returns. The destructor is private, so deletion
    // happens only here, when the count reaches 0.
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

host::Status CThumbnailPropPage::SetObjects(const std::vector<host::Dispatch*>& objects)
{
    // New objects are AddRef'd before the old ones are released, so passing the same list again
    // never drops an object to zero in between.
    for (host::Dispatch* d : objects) d->AddRef();
    for (host::Dispatch* d : objects_) d->Release();
    objects_ = objects;
    return host::kOk;
}

host::PropertyPageWidget* CThumbnailPropPage::CreatePage(QWidget* parent)
{
    auto* page = new ThumbnailPageWidget(parent);
    // The page receives the list as it is now; a later SetObjects here passes nothing to pages
    // already created.
    page->setObjects(objects_);
    return page;
}

} // namespace thumbctl
