#include "Utils/Kordan/SqlResultPrinter.h"

int FieldDisplayWidth(const DbdFieldEntry& entry) {
    switch (entry.type) {
        case 'F':
        case 'f':
            return 16;
        case 'c':
            return entry.length + 1;
        case 'i':
        case 'l':
            return 12;
        case 's':
            return 6;
        default:
            return 10;
    }
}

int ColumnWidth(const DbdFieldEntry& entry, const std::string& label) {
    const int width = FieldDisplayWidth(entry);
    const auto labelLength = static_cast<long long>(label.size());
    return labelLength >= width ? static_cast<int>(labelLength + 1) : width;
}

void AppendCell(std::string& line, const std::string& text, int width) {
    line += text;
    if (width > 0 && text.size() < static_cast<size_t>(width))
        line.append(static_cast<size_t>(width) - text.size(), ' ');
    line += ' ';
}
