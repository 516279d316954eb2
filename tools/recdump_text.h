// recdump's text: numbers as they read back, values with SI prefixes, calendar times, and text from a recording
// made safe for UTF-8 output, JSON, XML and CSV.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace recdump {

// The shortest text that reads back as the same number.
std::string Shortest(double v);
std::string Shortest(float v);

// The exponent (a multiple of 3 from -15 to 12) of the SI prefix for a value of this size, and the prefix itself.
int PrefixExponent(double v);
const char* PrefixOf(int exponent);

// A value with an SI prefix chosen for its size, e.g. -0.07 V as "-70 mV" and 20000 Hz as "20 kHz".
std::string WithPrefix(double v, const std::string& unit, int digits = 4);

// A leading "-" as a real minus sign, for text set in pictures.
std::string WithMinusSign(std::string number);

// Days since 1899-12-30 (tiller_date_time) as a calendar date and time of day.
std::string CalendarText(double days);

// "1 sweep", "3 sweeps".
std::string Plural(long long n, const char* one, const char* many);

// Text from a recording as valid UTF-8: kept when it already is, else read as Latin-1 (older Windows labels).
std::string AsUtf8(const std::string& s);
std::string JsonString(const std::string& raw);
std::string XmlText(const std::string& raw);
std::string CsvField(const std::string& raw);

// One parameter's value in the tree listing. Floats stay floats, so that the text shows the value as the
// export that gives it returns it; no value at all is null.
struct Value {
    std::variant<std::monostate, int64_t, double, float, std::string, std::vector<double>> v;
    Value() = default;
    Value(int64_t x) : v(x) {}
    Value(uint64_t x) : v(static_cast<int64_t>(x)) {}
    Value(uint32_t x) : v(int64_t{x}) {}
    Value(int32_t x) : v(int64_t{x}) {}
    Value(uint8_t x) : v(int64_t{x}) {}
    Value(double x) : v(x) {}
    Value(float x) : v(x) {}
    Value(std::string x) : v(std::move(x)) {}
    Value(const char* x) : v(std::string(x)) {}
    Value(std::vector<double> x) : v(std::move(x)) {}
};

std::string JsonValue(const Value& value);
// As in JSON, but texts as they are, in quotes.
std::string PlainValue(const Value& value);

}  // namespace recdump
