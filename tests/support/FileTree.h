// Whole folders compared as trees: what a job left, against what it should have left.
#pragma once

#include "support/TestSupport.h"

#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace ombrix::test {

// Everything under a folder by relative path: a file's bytes, "-> target" for a link (never
// followed), "<folder>" for a folder.
using TFileTree = std::map<std::string, std::string>;

inline TFileTree ReadTree(const fs::path& dir)
{
    TFileTree tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string name = fs::relative(p, dir).string();
        const fs::file_status st = fs::symlink_status(p);
        if (fs::is_symlink(st)) {
            tree[name] = "-> " + fs::read_symlink(p).string();
        } else if (fs::is_directory(st)) {
            tree[name] = "<folder>";
        } else {
            const std::vector<uint8_t> bytes = ReadBytes(p);
            tree[name] = std::string(bytes.begin(), bytes.end());
        }
    }
    return tree;
}

// The names present in one tree only, or with other contents: "+name" only in `got`, "-name"
// only in `want`, "~name" different.
inline std::vector<std::string> TreeDifferences(const TFileTree& got, const TFileTree& want)
{
    std::vector<std::string> diff;
    for (const auto& [name, content] : got) {
        const auto it = want.find(name);
        if (it == want.end())
            diff.push_back("+" + name);
        else if (it->second != content)
            diff.push_back("~" + name);
    }
    for (const auto& [name, content] : want)
        if (!got.contains(name))
            diff.push_back("-" + name);
    return diff;
}

}  // namespace ombrix::test
