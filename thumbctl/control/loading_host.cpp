// The file probe and multi-page source behind the loader.
#include "thumbctl/control/loading_host.h"

#include "thumbctl/control/constants.h"
#include "thumbctl/control/loading_url.h"
#include "thumbctl/control/source/multipage.h"
#include "thumbctl/control/source/probe.h"
#include "thumbctl/control/thumbnail_dib.h"

namespace thumbctl {

namespace {

// Adapts the control's multi-page source to the loader's PageSource interface: each call is passed
// straight through, and ReadPageIndex always passes false.
class TiffPages : public PageSource {
public:
    bool Open(const std::string& location) override { return source_.Open(location); }
    bool OpenBlock(IPIHANDLE block, int64_t size) override { return source_.OpenBlock(block, size); }
    bool ReadPageIndex() override { return source_.ReadPageIndex(false); }
    IPIHANDLE ExtractPage(int page) override { return source_.ExtractPage(page); }
    void Close() override { source_.Close(); }
    int error() const override { return source_.Error(); }

private:
    CMultiPageSource source_;
};

// Turns one probe's result into the host's answer. The probe type and error are always copied out,
// and a probe that succeeded without Recognised() being 1 becomes a failure, reported as
// trkErrInvalidFileFormat when the probe left no error.
bool Answer(CImageFileProbe& probe, bool ok, int* probeType, int* error)
{
    *probeType = probe.ProbeType();
    *error = probe.Error();
    if (ok && probe.Recognised() != 1) {
        ok = false;
        if (*error == 0) *error = trkErrInvalidFileFormat;
    }
    return ok;
}

} // namespace

bool StandaloneHost::ProbeFile(const std::string& path, int* probeType, int* error)
{
    CImageFileProbe probe;
    const bool ok = probe.ProbeFile(path);
    return Answer(probe, ok, probeType, error);
}

bool StandaloneHost::ProbeMemory(const uint8_t* data, int64_t size, int* probeType, int* error)
{
    CImageFileProbe probe;
    const bool ok = probe.ProbeMemory(data, size);
    return Answer(probe, ok, probeType, error);
}

std::unique_ptr<PageSource> StandaloneHost::NewPageSource() { return std::make_unique<TiffPages>(); }

QImage ReadPictureFile(const std::string& path, int* listError)
{
    StandaloneHost host;
    int probeType = 0, error = 0;
    // A failed probe with trkErrInvalidParam or no error code is reported as trkErrSystemError;
    // any other probe error passes through as it is.
    if (!host.ProbeFile(path, &probeType, &error)) {
        *listError = error == trkErrInvalidParam || error == 0 ? trkErrSystemError : error;
        return {};
    }
    // A probe type with no item type yields format 0, so the file is refused as an unsupported
    // format before any decoding.
    const int format = DecodeFormatOfItem(ItemTypeOfProbe(probeType));
    if (!format) {
        *listError = trkErrNotSupportFileFormat;
        return {};
    }
    int kernelError = 0;
    bool kind = false;
    QImage image = DecodePictureFile(path, format, &kernelError, &kind);
    *listError = image.isNull() ? ListErrorOfKernel(kernelError, kind) : 0;
    return image;
}

} // namespace thumbctl
