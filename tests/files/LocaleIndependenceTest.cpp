// Records and XML come out byte for byte the same under a decimal-comma, digit-grouping locale,
// whether the C library, the global C++ locale or the stream itself carries it.
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <sstream>
#include <string>

#include "files/CalibImage.h"
#include "files/SifDataXML.h"

namespace {

// Decimal comma and groups of three digits separated by dots, as many European locales have.
class CommaNumpunct : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

std::locale CommaLocale() {
    return std::locale(std::locale::classic(), new CommaNumpunct);
}

// Everything the image model writes for one image, with the stream imbued with `locale`.
std::string AllBytes(const std::locale& locale) {
    const TSubImageArea subImage{1, 40, 30, 1, 1, 1};  // 1200 pixels a frame
    TCalibImage image(TImageArea(1, 2000, 1500, 1), 1, &subImage, 2, false, true, 2);
    image.SetXCalibration(1234.5678, 0.25, 1e-9, 98765432.1);
    image.SetPixelWidth(1234.5f);
    image.mFrameTimes = {123456, 7};
    image.SetMetaDataPresent(1);
    image.mFrameTimeStamps = {12345678901234ull, 0};
    image.GetFrameData(1)[0] = 1.5f;
    image.ReleaseFrameData(1);

    std::ostringstream out(std::ios::binary);
    out.imbue(locale);
    out << image;
    TSifDataXML builder;
    image.WriteXML(builder);
    builder.AddValue("Fraction", 1234.5678);
    builder.AddValue("Large", 123456);
    out << builder;
    return out.str();
}

// Restores the C library's and the global C++ locale.
class ScopedLocales {
public:
    ScopedLocales() : mGlobal(std::locale()), mC(std::setlocale(LC_ALL, nullptr)) {}
    ~ScopedLocales() {
        std::locale::global(mGlobal);
        std::setlocale(LC_ALL, mC.c_str());
    }

private:
    std::locale mGlobal;
    std::string mC;
};

TEST(LocaleIndependence, AllBytesUnchangedUnderADecimalCommaLocale) {
    const std::string reference = AllBytes(std::locale::classic());
    ASSERT_NE(reference.find("1234.5678"), std::string::npos);
    ASSERT_NE(reference.find("123456"), std::string::npos);

    const ScopedLocales restore;
    EXPECT_EQ(AllBytes(CommaLocale()), reference) << "imbued";
    std::locale::global(CommaLocale());
    EXPECT_EQ(AllBytes(std::locale()), reference) << "global C++";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            EXPECT_EQ(AllBytes(CommaLocale()), reference) << "C library " << name;
            break;
        }
    }
}

}  // namespace
