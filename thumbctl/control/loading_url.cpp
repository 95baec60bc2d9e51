// Locations of the thumbnail list: path resolution and the blocking URL fetch.
#include "thumbctl/control/loading_url.h"

#include "thumbctl/control/constants.h"
#include "thumbctl/control/source/multipage.h"
#include "thumbctl/control/source/probe.h"
#include "thumbctl/kernel/ipi_registry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace thumbctl {

namespace {

// How often a waiting fetch looks whether it is to stop.
constexpr int kWatchMs = 50;
// What the connection may hold ahead of the reader.
constexpr qint64 kReadBufferBytes = 1 << 20;
// The body's bytes first asked where the picture ends; after that, each time
// the body has doubled, so that the checks together read it a few times.
constexpr int64_t kFirstEndCheck = 4096;

// The body, held once: straight in the caller's block when its length is
// announced (the block made at that length), else in the pieces it arrived
// in, moved into a block at the end.
struct FetchOutcome {
    int error = trkErrFileIOError;
    IPIHANDLE block = 0;
    uint8_t* blockBytes = nullptr;
    int64_t capacity = 0;
    std::vector<QByteArray> parts;
    std::vector<int64_t> partEnds;  // where each part ends in the body
    qint64 size = 0;
    ~FetchOutcome() { Clear(); }
    // A block for a body of `length` bytes, before any of it arrives.
    void Expect(int64_t length)
    {
        if (size != 0 || block || length <= 0) return;
        block = ipiGlobalAlloc(length);
        blockBytes = block ? static_cast<uint8_t*>(ipiGlobalLock(block)) : nullptr;
        capacity = blockBytes ? length : 0;
        if (block && !blockBytes) Clear();
    }
    // False when the body passes the length it announced.
    bool Add(const QByteArray& part)
    {
        if (part.isEmpty()) return true;
        if (block) {
            if (size + part.size() > capacity) return false;
            std::memcpy(blockBytes + size, part.constData(), size_t(part.size()));
        } else {
            parts.push_back(part);
            partEnds.push_back(size + part.size());
        }
        size += part.size();
        return true;
    }
    void Clear()
    {
        if (block) {
            ipiGlobalUnlock(block);
            ipiGlobalFree(block);
        }
        block = 0;
        blockBytes = nullptr;
        capacity = 0;
        parts.clear();
        partEnds.clear();
        size = 0;
    }
    // The body received so far, as the kernel's extent functions read it.
    IpiByteSource Bytes() const
    {
        if (block) return ipiMemoryBytes(blockBytes, size);
        IpiByteSource s;
        s.size = uint64_t(size);
        s.read = [this](uint64_t offset, void* buffer, uint64_t count) {
            if (offset > uint64_t(size) || count > uint64_t(size) - offset) return false;
            auto* out = static_cast<char*>(buffer);
            // The part holding `offset`, then the ones after it.
            size_t i = size_t(std::upper_bound(partEnds.begin(), partEnds.end(), int64_t(offset)) - partEnds.begin());
            for (; count > 0; ++i) {
                const uint64_t partAt = uint64_t(partEnds[i] - parts[i].size());
                const uint64_t take = std::min(count, uint64_t(partEnds[i]) - offset);
                std::memcpy(out, parts[i].constData() + (offset - partAt), size_t(take));
                out += take;
                offset += take;
                count -= take;
            }
            return true;
        };
        return s;
    }
    // Keeps the first `n` bytes received only.
    void Keep(int64_t n)
    {
        if (n >= size) return;
        if (!block) {
            const size_t i = size_t(std::lower_bound(partEnds.begin(), partEnds.end(), n) - partEnds.begin());
            parts[i].truncate(qsizetype(n - (partEnds[i] - parts[i].size())));
            partEnds[i] = n;
            parts.resize(i + 1);
            partEnds.resize(i + 1);
        }
        size = n;
    }
    // The body's block, handed to the caller (0 when memory runs out): the
    // announced block when the body filled it, else a block of its size.
    IPIHANDLE Take()
    {
        IPIHANDLE h = block;
        if (h && size == capacity) {
            ipiGlobalUnlock(h);
            block = 0;
            blockBytes = nullptr;
        } else if ((h = ipiGlobalAlloc(size)) != 0) {
            IpiGlobalLock lock(h);
            auto* at = static_cast<uint8_t*>(lock.ptr());
            if (block) std::memcpy(at, blockBytes, size_t(size));
            for (QByteArray& part : parts) {
                std::memcpy(at, part.constData(), size_t(part.size()));
                at += part.size();
                part = QByteArray();
            }
        }
        if (h != block) Clear();
        parts.clear();
        partEnds.clear();
        size = 0;
        return h;
    }
};

// Where the picture in a body still arriving ends, as the kernel's extent
// function for the format its first bytes show tells it: asked first once
// kFirstEndCheck bytes are in, then each time the body has doubled, and when
// the body pauses, once it has grown by an eighth since last asked (so that a
// picture followed by bytes that come slowly or never is taken at its end);
// the checks together read the body a few times. A body of no format with an
// extent function is read to its end, within the cap.
class PictureEndWatch {
public:
    explicit PictureEndWatch(bool picture) : picture_(picture) {}
    enum Verdict { kGoOn, kComplete, kRefused, kTooLong, kNoReader };
    // What the body received so far shows (`paused`: nothing has arrived
    // for a while); `*end` is the picture's end when it is complete. A
    // picture whose header needs more bytes than the body announced is
    // refused; one that needs more than `cap`, too long; a picture body whose
    // first bytes no reader takes, kNoReader with *refusal the answer.
    Verdict Look(const FetchOutcome& body, int64_t cap, int64_t* end, int* refusal, bool paused = false)
    {
        if (unbounded_ || body.size < int64_t(kIpiHeadBytes)) return kGoOn;
        if (!extent_) {
            uint8_t head[kIpiHeadBytes];
            if (!body.Bytes().read(0, head, kIpiHeadBytes)) return kGoOn;
            if (picture_ && (*refusal = CImageFileProbe::HeadRefusal(head, kIpiHeadBytes)) != 0) return kNoReader;
            extent_ = ipiFindPrefixExtent(ipiFormatOfHead(head, kIpiHeadBytes));
            unbounded_ = !extent_;
            if (unbounded_) return kGoOn;
        }
        if (paused ? body.size <= asked_ + asked_ / 8 : body.size < nextCheck_) return kGoOn;
        asked_ = body.size;
        nextCheck_ = 2 * body.size;
        const IpiExtent answer = extent_(body.Bytes());
        *end = int64_t(answer.end);
        if (answer.state == IpiExtent::kNeedMore && body.capacity > 0 && answer.least > uint64_t(body.capacity))
            return kRefused;
        if (answer.state == IpiExtent::kNeedMore && answer.least > uint64_t(cap)) return kTooLong;
        return answer.state == IpiExtent::kComplete  ? kComplete
               : answer.state == IpiExtent::kRefused ? kRefused
                                                     : kGoOn;
    }

private:
    bool picture_;
    IpiPrefixExtentFn extent_ = nullptr;
    bool unbounded_ = false;
    int64_t nextCheck_ = kFirstEndCheck;
    int64_t asked_ = 0;
};

// Takes a reply's body as it arrives: refused once it passes the cap, or
// once the picture's own bytes refuse it; stopped at the picture's end.
class BodyTaker {
public:
    BodyTaker(QNetworkReply* reply, const FetchLimits& limits, FetchOutcome* outcome)
        : reply_(reply), limits_(limits), outcome_(outcome), pictureEnd_(limits.picture) {}
    bool tooLong = false;
    bool damaged = false;  // the picture's own bytes refused it: an invalid file, as it is from a disk
    int noReader = 0;      // the answer to a picture body whose first bytes no reader takes
    bool complete = false;
    int errorStatus = 0;   // an error page's status (404 ...): its body is never read

    void Refuse()
    {
        tooLong = true;
        reply_->abort();
    }
    // New bytes have arrived.
    void Take()
    {
        const QByteArray part = reply_->readAll();
        arrived_ = true;
        if (outcome_->size + part.size() > limits_.maxBytes || !outcome_->Add(part)) {
            outcome_->Clear();
            Refuse();
        } else {
            Judge(false);
        }
    }
    // The watch's tick: a body that paused since the last tick is looked at.
    void Tick()
    {
        const bool paused = !arrived_;
        arrived_ = false;
        if (paused && !complete && !tooLong && !reply_->isFinished()) Judge(true);
    }

private:
    void Judge(bool paused)
    {
        // An error page is no picture: it is read as it stands.
        if (reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400) return;
        int64_t end = 0;
        const PictureEndWatch::Verdict verdict = pictureEnd_.Look(*outcome_, limits_.maxBytes, &end, &noReader, paused);
        if (verdict == PictureEndWatch::kNoReader) {
            outcome_->Clear();
            Refuse();
        } else if (verdict == PictureEndWatch::kTooLong) {
            outcome_->Clear();
            Refuse();
        } else if (verdict == PictureEndWatch::kRefused) {
            damaged = true;
            outcome_->Clear();
            Refuse();
        } else if (verdict == PictureEndWatch::kComplete) {
            outcome_->Keep(end);
            complete = true;
            reply_->abort();
        }
    }

    QNetworkReply* reply_;
    const FetchLimits& limits_;
    FetchOutcome* outcome_;
    PictureEndWatch pictureEnd_;
    bool arrived_ = false;
};

int ErrorOfReply(QNetworkReply::NetworkError e)
{
    switch (e) {
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::ContentGoneError:
        return trkErrFileNotFound;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return trkErrPathNotFound;
    default:
        return trkErrFileIOError;
    }
}

} // namespace

bool ResolvePath(const std::string& location, std::string* localPath)
{
    if (CMultiPageSource::IsRemoteUrl(location)) {
        *localPath = location;
        return true;
    }
    *localPath = CMultiPageSource::LocalPathOf(location);
    return false;
}

namespace {

// The answer a fetch's reply leaves once it has ended (the body taken so
// far kept only with 0).
int ErrorOfEndedReply(QNetworkReply* reply, const BodyTaker& taker, const FetchLimits& limits, bool stopped,
                      FetchOutcome* outcome)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (stopped) return trkErrUserAbort;
    if (taker.complete) return 0;
    if (taker.noReader) return taker.noReader;
    if (taker.damaged) return trkErrInvalidFileFormat;
    if (taker.tooLong) return trkErrFileIOError;
    if (const int page = taker.errorStatus ? taker.errorStatus : status; page >= 400)
        return page == 404 || page == 410 ? trkErrFileNotFound : trkErrFileIOError;
    if (reply->error() != QNetworkReply::NoError) return ErrorOfReply(reply->error());
    const bool within = outcome->Add(reply->readAll());
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (!within || outcome->size > limits.maxBytes || (length.isValid() && length.toLongLong() > outcome->size))
        return trkErrFileIOError;
    return 0;
}

// One request of a fetch, run on the helper thread with its own event loop
// until `due`: the body taken as it arrives and refused once it passes the
// cap, stopped early when `stop` is set. A picture whose format marks its end
// is taken up to that end, and the download stops there; one whose bytes have
// passed what its header allows without an end is refused there as the
// invalid file it is. A redirection's body is not read, nor an error page's
// (its status is the answer): a redirection's target is left
// in *next.
void RunOneRequest(QNetworkAccessManager& manager, const QUrl& url, const FetchLimits& limits,
                   const QDeadlineTimer& due, const std::atomic<bool>& stop, FetchOutcome* outcome, QUrl* next)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(0);  // the deadline below covers the whole fetch
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The body as it is stored: the cap counts the bytes that arrive, and a
    // compressed body is never expanded here (a server that compresses it
    // anyway hands over bytes the probe refuses).
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply* reply = manager.get(request);
    // Data is taken from the connection only as fast as it is consumed here,
    // so a fast stream cannot pile up ahead of the cap.
    reply->setReadBufferSize(kReadBufferBytes);
    BodyTaker taker(reply, limits, outcome);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (target.isValid()) {
            *next = url.resolved(target.toUrl());
            reply->abort();
        } else if (status >= 400) {
            // An error page holds no picture: its status is the answer, and
            // its body (however long) is not downloaded. One the network
            // library has already failed has its body in and ends by itself.
            taker.errorStatus = status;
            if (reply->error() == QNetworkReply::NoError) reply->abort();
        } else if (length.isValid() && length.toLongLong() > limits.maxBytes) {
            taker.Refuse();
        } else if (length.isValid()) {
            outcome->Expect(length.toLongLong());
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        if (next->isEmpty() && taker.errorStatus == 0) taker.Take();
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline.start(int(std::max<qint64>(0, due.remainingTime())));
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, reply, [&] {
        if (stop) reply->abort();
        else taker.Tick();
    });
    watch.start(kWatchMs);
    if (!reply->isFinished()) loop.exec();
    if (stop) next->clear();
    outcome->error = next->isEmpty() ? ErrorOfEndedReply(reply, taker, limits, stop, outcome) : trkErrFileIOError;
    if (outcome->error != 0) outcome->Clear();
    delete reply;
}

// Redirections followed at most, as the network library's own default.
constexpr int kMostRedirections = 50;

// The fetch: its request, and the targets of the redirections it meets, each
// one request of its own (so each reads no faster than its body is taken),
// all within the one deadline from the start. A redirection to another kind
// of address, or from a secure address to one that is not, is not followed.
void RunRequest(const QUrl& url, const FetchLimits& limits, const std::atomic<bool>& stop, FetchOutcome* outcome)
{
    QNetworkAccessManager manager;
    const QDeadlineTimer due(limits.deadlineMs);
    QUrl at = url;
    for (int redirections = 0;; ++redirections) {
        QUrl next;
        RunOneRequest(manager, at, limits, due, stop, outcome, &next);
        if (next.isEmpty()) return;
        const QString scheme = next.scheme().toLower();
        const bool secure = at.scheme().toLower() == QLatin1String("https");
        if (redirections == kMostRedirections || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
            (secure && scheme != QLatin1String("https")))
            return;   // refused as a failed download (the request's error stands)
        at = next;
    }
}

// Lets the caller's events run until the helper thread ends, asking now and
// then whether the fetch is to be cancelled.
void WaitProcessingEvents(QThread& worker, const std::function<bool()>& cancelled, std::atomic<bool>& stop)
{
    QEventLoop loop;
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (!stop && cancelled()) stop = true;
    });
    watch.start(kWatchMs);
    if (!worker.isFinished()) loop.exec();
}

} // namespace

int FetchUrl(const std::string& url, IPIHANDLE* handle, int64_t* size, const FetchLimits& limits)
{
    *handle = 0;
    *size = 0;
    // The request needs the program's application object (its event system).
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return trkErrFileIOError;
    const QUrl qurl(QString::fromStdString(url), QUrl::StrictMode);
    if (!qurl.isValid() || qurl.host().isEmpty()) return trkErrPathNotFound;

    auto outcome = std::make_shared<FetchOutcome>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // The request runs on its own thread with its own event loop; the caller
    // waits for it as for a blocking read.
    std::unique_ptr<QThread> worker(
        QThread::create([qurl, limits, outcome, stop] { RunRequest(qurl, limits, *stop, outcome.get()); }));
    worker->start();
    if (limits.cancelled && QThread::currentThread() == app->thread())
        WaitProcessingEvents(*worker, limits.cancelled, *stop);
    worker->wait();
    if (outcome->error != 0) return outcome->error;
    if (outcome->size == 0) return trkErrFileIOError;
    const int64_t bytes = outcome->size;
    const IPIHANDLE h = outcome->Take();
    if (!h) return trkErrOutofMemory;
    *handle = h;
    *size = bytes;
    return 0;
}

} // namespace thumbctl
