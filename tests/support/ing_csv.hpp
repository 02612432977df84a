#pragma once

#include <string>

// Bank files in the new-style ING download: ';' between quoted fields, eleven columns.
inline const std::string ING_HEADER
    = R"x("Datum";"Naam / Omschrijving";"Rekening";"Tegenrekening";"Code";"Af Bij";"Bedrag (EUR)";"Mutatiesoort";"Mededelingen";"Saldo na mutatie";"Tag")x";

// Writes one row of such a file: the date as YYYYMMDD, the counterparty's name, "Af" or "Bij", the amount as the
// bank writes it (comma decimals) and the notes column. Each test file keeps its own default notes, so that its
// rows stay exactly what its checks were written against.
struct IngLine {
    std::string default_notes;

    std::string operator()(
        const std::string& date, const std::string& name, const std::string& direction, const std::string& amount) const
    {
        return (*this)(date, name, direction, amount, default_notes);
    }

    std::string operator()(const std::string& date, const std::string& name, const std::string& direction,
        const std::string& amount, const std::string& notes) const
    {
        return "\"" + date + "\";\"" + name + "\";\"NL01INGB0001234567\";\"NL02RABO0009876543\";\"BA\";\"" + direction
            + "\";\"" + amount + "\";\"Betaalautomaat\";\"" + notes + "\";\"1.000,00\";\"\"";
    }
};
