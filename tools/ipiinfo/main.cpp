// ipiinfo FILE: the kernel's image information and page count of an image.
#include "platform/environment.h"
#include "thumbctl/kernel/decode.h"
#include "thumbctl/kernel/ipi_import.h"
#include "tools/cli/args.h"
#include "tools/ipidecode/kernel_refusal.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Maps the extension after the last dot, lowercased, to a kernel format number; 0 when it is none
// of these. A path with no dot gives npos + 1, which is 0, so the whole path is taken as the
// extension.
static int FormatOf(const std::string& path)
{
    std::string ext = path.substr(path.find_last_of('.') + 1);
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "tif" || ext == "tiff") return DecodeFormatTiff;
    if (ext == "jpg" || ext == "jpeg") return DecodeFormatJpeg;
    if (ext == "gif") return DecodeFormatGif;
    if (ext == "bmp" || ext == "dib") return DecodeFormatBmp;
    if (ext == "pcx") return DecodeFormatPcx;
    if (ext == "png") return DecodeFormatPng;
    if (ext == "cgm") return DecodeFormatCgm;
    return 0;
}

int main(int argc, char** argv)
{
    // Before any library reads the environment.
    platform::SettleEnvironment();
    cli::Parser p("ipiinfo", "usage: ipiinfo FILE [FORMAT]\n"
                             "exit status: 0 read, 1 the kernel refused the file (the file and why on standard\n"
                             "             error, with \"error N\"), 2 bad command line\n");
    std::vector<std::string> operands;
    if (const int status = p.parse(argc, argv, &operands); status >= 0) return status;
    if (operands.empty() || operands.size() > 2) return p.usage("needs FILE and at most a FORMAT");
    // Points into operands[0], which lives until main returns.
    const char* path = operands[0].c_str();
    if (const int status = p.refuse(cli::ReadPath("FILE", operands[0])); status >= 0) return status;
    long number = 0;
    if (operands.size() == 2) {
        if (const int status = p.refuse(cli::ReadInteger("FORMAT", operands[1], 0, 65535, &number)); status >= 0)
            return status;
    }
    // A FORMAT operand wins over the extension: "scan.TIF" alone gives DecodeFormatTiff, and
    // "scan.TIF 5" gives 5.
    const int format = operands.size() == 2 ? int(number) : FormatOf(path);
    int error = 0;
    // Only a TIFF's pages are counted; any other format is taken as one page. A TIFF count of 0
    // means the kernel refused the file, with its code in error.
    int pages = format == DecodeFormatTiff ? CountPagesInFile(path, format, nullptr, 0, &error) : 1;
    if (format == DecodeFormatTiff && pages == 0) return kerneltool::Refuse("ipiinfo", path, error);
    const char* names[] = {"xDimension", "yDimension", "compression", "colorMode", "xResolution", "yResolution"};
    const int n = 6, count = pages;
    // One column of count values per attribute. Each column's data pointer is passed to the kernel
    // as that attribute's value, and the vectors are never resized after this, so the pointers
    // stay valid.
    std::vector<std::vector<IPIVALUE>> values(n, std::vector<IPIVALUE>(size_t(count), 0));
    std::vector<IPIATTRIBUTE> list;
    for (int i = 0; i < n; ++i) list.push_back({names[i], reinterpret_cast<IPIVALUE>(values[size_t(i)].data())});
    // A nonzero return is a refusal, reported with the kernel's code and status 1.
    if (GetImageInfo(path, count, 0, format, list.data(), n, &error) != 0)
        return kerneltool::Refuse("ipiinfo", path, error);
    std::printf("pages %d\n", pages);
    for (int p = 0; p < count; ++p) {
        // The page header is printed only when there is more than one page.
        if (count > 1) std::printf("page %d\n", p);
        for (int i = 0; i < n; ++i) std::printf("%s %lld\n", names[i], (long long)values[size_t(i)][size_t(p)]);
    }
    return 0;
}
