// The part of names.h that touches the file system: the exclusive create
// of a free output name, the names module's search judged by creating.
#include "names.h"

#include "platform.h"

namespace card {

static NameTaken judge_by_creating(const char* name, void* context)
{
    CreateStatus status;
    *static_cast<int*>(context) = create_new_file(name, status);
    switch (status) {
    case CreateStatus::created:
        return NameTaken::free;
    case CreateStatus::exists:
        return NameTaken::taken;
    case CreateStatus::failed:
        break;
    }
    return NameTaken::failed;
}

NameSearch create_free_file(const char* sanitised, char* out, int& fd)
{
    fd = -1;
    return find_free_name(sanitised, out, judge_by_creating, &fd);
}

}  // namespace card
