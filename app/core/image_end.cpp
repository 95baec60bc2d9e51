// The holders of the current image and the announcement of its end.
#include "app/core/image_end.h"

#include <map>

namespace core {
namespace {

std::map<int, ImageHolder>& Holders()
{
    static std::map<int, ImageHolder> holders;
    return holders;
}

int gNextId = 0;
unsigned gMark = 0;

} // namespace

int AddImageHolder(ImageHolder holder)
{
    Holders().emplace(++gNextId, std::move(holder));
    return gNextId;
}

void RemoveImageHolder(int id) { Holders().erase(id); }

bool MayEndImage(ImageEnd how)
{
    // A copy: a holder may come or go while the user is asked.
    const auto holders = Holders();
    for (const auto& [id, h] : holders)
        if (Holders().count(id) && h.mayEnd && !h.mayEnd(how)) return false;
    return true;
}

void AnnounceImageEnd(ImageEnd how)
{
    ++gMark;
    const auto holders = Holders();
    for (const auto& [id, h] : holders)
        if (Holders().count(id) && h.ended) h.ended(how);
}

unsigned ImageMark() { return gMark; }

} // namespace core
