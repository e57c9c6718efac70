// Writes the pseudo-translation of a Qt Linguist file: every message's translation is its
// source text with each Latin letter accented and about 40 % more length added between
// brackets, so that a screenshot shows at once which texts are not translated (plain ones)
// and which labels cut a longer text off (no closing bracket). Placeholders (%1, %n) and
// line breaks stay as they are. Usage: orivox_pseudo_translate <in.ts> <out.ts>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstdio>

namespace {

QString pseudo(const QString& source) {
    static const QHash<QChar, QChar> accented = [] {
        const QString plain = QStringLiteral("aeiouycnsrzlgkAEIOUYCNSRZLGK");
        const QString marked = QStringLiteral("áéíöüýçñšřžłğķÁÉÍÖÜÝÇÑŠŘŽŁĞĶ");
        QHash<QChar, QChar> map;
        for (qsizetype i = 0; i < plain.size(); ++i)
            map.insert(plain.at(i), marked.at(i));
        return map;
    }();
    QString out;
    qsizetype letters = 0;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source.at(i);
        if (c == u'%' && i + 1 < source.size() &&
            (source.at(i + 1).isDigit() || source.at(i + 1) == u'n')) {
            out += c;
            out += source.at(++i);
            continue;
        }
        if (c.isLetter())
            ++letters;
        out += accented.value(c, c);
    }
    // The brackets count towards the 40 %; the rest is padding that can wrap with the text.
    const qsizetype padding = std::max<qsizetype>(0, (source.size() * 4 + 9) / 10 - 2);
    QString tail;
    for (qsizetype i = 0; i < padding; ++i)
        tail += (i % 6 == 5) ? u' ' : u'~';
    if (letters == 0)
        return source;
    return u'[' + out + (tail.isEmpty() ? QString() : u' ' + tail.trimmed()) + u']';
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <in.ts> <out.ts>\n", argv[0]);
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot open %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    QXmlStreamReader reader(&in);
    QXmlStreamWriter writer(&out);
    writer.setAutoFormatting(true);
    QString source;
    bool inTranslation = false;
    while (!reader.atEnd()) {
        reader.readNext();
        switch (reader.tokenType()) {
        case QXmlStreamReader::StartDocument: writer.writeStartDocument(); break;
        case QXmlStreamReader::DTD: writer.writeDTD(reader.text().toString()); break;
        case QXmlStreamReader::StartElement: {
            const QString name = reader.name().toString();
            if (name == u"translation") {
                // The finished pseudo-translation, whatever the English file says.
                writer.writeStartElement(name);
                writer.writeCharacters(pseudo(source));
                inTranslation = true;
                break;
            }
            writer.writeStartElement(name);
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                if (name == u"TS" && attribute.name() == u"language")
                    writer.writeAttribute(attribute.name().toString(), QStringLiteral("en_XA"));
                else
                    writer.writeAttribute(attribute);
            }
            if (name == u"source") {
                source = reader.readElementText();
                writer.writeCharacters(source);
                writer.writeEndElement();
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            inTranslation = false;
            writer.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (!inTranslation && !reader.isWhitespace())
                writer.writeCharacters(reader.text().toString());
            break;
        default: break;
        }
    }
    writer.writeEndDocument();
    if (reader.hasError()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(reader.errorString()));
        return 1;
    }
    return 0;
}
