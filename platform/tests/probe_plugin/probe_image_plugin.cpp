// A Qt image-format plugin that only says it was loaded: its static
// initialiser appends a line to the file named by SORVANTA_PROBE_PLUGIN_MARK.
// Tests put it where a program's plugin search might find it.
#include <QImageIOPlugin>

#include <cstdio>
#include <cstdlib>

namespace {

struct LoadMark {
    LoadMark()
    {
        const char* mark = std::getenv("SORVANTA_PROBE_PLUGIN_MARK");
        if (!mark) return;
        if (std::FILE* f = std::fopen(mark, "a")) {
            std::fputs("loaded\n", f);
            std::fclose(f);
        }
    }
} gLoadMark;

} // namespace

class ProbeImagePlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "probe_image_plugin.json")
public:
    Capabilities capabilities(QIODevice*, const QByteArray&) const override { return {}; }
    QImageIOHandler* create(QIODevice*, const QByteArray& = QByteArray()) const override { return nullptr; }
};

#include "probe_image_plugin.moc"
