// SPDX-License-Identifier: GPL-3.0-or-later
// A JSON Schema validator for the keywords that docs/record.schema.json uses.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <cmath>

namespace drova::test {

// A JSON Schema validator for the keywords that docs/record.schema.json uses, with their
// draft 2020-12 meaning: type, const, enum, required, properties, additionalProperties, items,
// minItems, minimum, minLength, pattern, and $ref to "#/$defs/NAME". A keyword it does not know
// is itself a problem, so that the schema cannot come to rely on one that nothing checks.
class JsonSchema
{
public:
    // The schema is kept whole as the root, because every $ref is looked up in the root's
    // top-level $defs, wherever in the schema the $ref appears.
    explicit JsonSchema(QJsonObject schema)
        : m_root(std::move(schema))
    {}

    // The problems of `value`, each "PATH: WHAT"; none when it is valid.
    QStringList validate(const QJsonValue &value) const
    {
        QStringList problems;
        // Paths start at "/" and child() adds names below it without doubling the slash, so a
        // top-level member "units" is reported as "/units" and its third item as "/units/2".
        check(m_root, value, QStringLiteral("/"), problems);
        return problems;
    }

private:
    static bool isInteger(const QJsonValue &value)
    {
        // Qt reports every JSON number through isDouble, so there is no separate integer kind to
        // ask for; a number counts as an integer when it has no fraction. For example, 3.0 passes
        // and 3.5 does not.
        return value.isDouble() && std::floor(value.toDouble()) == value.toDouble();
    }

    static bool hasType(const QJsonValue &value, const QString &type)
    {
        if (type == QLatin1String("object"))
            return value.isObject();
        if (type == QLatin1String("array"))
            return value.isArray();
        if (type == QLatin1String("string"))
            return value.isString();
        if (type == QLatin1String("number"))
            return value.isDouble();
        if (type == QLatin1String("integer"))
            return isInteger(value);
        if (type == QLatin1String("boolean"))
            return value.isBool();
        if (type == QLatin1String("null"))
            return value.isNull();
        // A type name outside the seven handled here matches nothing, so every value checked
        // against it is reported as not of that type.
        return false;
    }

    static QString child(const QString &path, const QString &name)
    {
        // For example, child("/", "a") gives "/a", and child("/a", "0") gives "/a/0".
        return path.endsWith(u'/') ? path + name : path + u'/' + name;
    }

    QJsonObject resolve(const QString &reference, const QString &path, QStringList &problems) const
    {
        const QString prefix = QStringLiteral("#/$defs/");
        const QJsonObject defs = m_root.value(QStringLiteral("$defs")).toObject();
        // Only local references of the exact form "#/$defs/NAME" resolve. Any other form, or a
        // NAME missing from $defs, is reported, and the empty object returned makes the following
        // check apply no keywords at all.
        if (!reference.startsWith(prefix) || !defs.contains(reference.mid(prefix.size()))) {
            problems << path + QStringLiteral(": unresolved $ref ") + reference;
            return {};
        }
        return defs.value(reference.mid(prefix.size())).toObject();
    }

    void check(const QJsonObject &schema,
               const QJsonValue &value,
               const QString &path,
               QStringList &problems) const
    {
        static const QSet<QString> annotations{QStringLiteral("$schema"),
                                               QStringLiteral("$id"),
                                               QStringLiteral("$defs"),
                                               QStringLiteral("title"),
                                               QStringLiteral("description")};
        // QJsonObject iterates its keys in sorted order, so problems for one schema object come
        // out in key order, not in the order the schema file lists them.
        for (auto keyword = schema.begin(); keyword != schema.end(); ++keyword) {
            const QString &name = keyword.key();
            const QJsonValue rule = keyword.value();
            if (annotations.contains(name))
                continue;
            if (name == QLatin1String("$ref")) {
                // The referenced schema is checked in addition to the sibling keywords of this
                // object, not instead of them, as in draft 2020-12.
                check(resolve(rule.toString(), path, problems), value, path, problems);
            } else if (name == QLatin1String("type")) {
                // A single type name is wrapped in a one-element array so both forms share one
                // loop. The message prints the array compactly, for example ["string","null"].
                const QJsonArray types = rule.isArray() ? rule.toArray() : QJsonArray{rule};
                bool any = false;
                for (const QJsonValue &type : types)
                    any = any || hasType(value, type.toString());
                if (!any)
                    problems << path + QStringLiteral(": not of type ")
                                    + QString::fromUtf8(
                                        QJsonDocument(types).toJson(QJsonDocument::Compact));
            } else if (name == QLatin1String("const")) {
                // Uses QJsonValue equality, so an object or array constant matches only if it is
                // equal member by member.
                if (value != rule)
                    problems << path + QStringLiteral(": not the constant");
            } else if (name == QLatin1String("enum")) {
                if (!rule.toArray().contains(value))
                    problems << path + QStringLiteral(": not one of the enum");
            } else if (name == QLatin1String("required")) {
                for (const QJsonValue &key : rule.toArray()) {
                    // "required" applies only to objects. For any other value it adds nothing and
                    // leaves the mismatch to a "type" keyword.
                    if (value.isObject() && !value.toObject().contains(key.toString()))
                        problems << path + QStringLiteral(": no ") + key.toString();
                }
            } else if (name == QLatin1String("properties")) {
                const QJsonObject properties = rule.toObject();
                const QJsonObject object = value.toObject();
                for (auto property = properties.begin(); property != properties.end(); ++property) {
                    // A declared property that the value lacks is not checked here; whether it
                    // must exist is left to "required".
                    if (value.isObject() && object.contains(property.key()))
                        check(property.value().toObject(),
                              object.value(property.key()),
                              child(path, property.key()),
                              problems);
                }
            } else if (name == QLatin1String("additionalProperties")) {
                if (!value.isObject())
                    continue;
                // A member counts as additional only when the sibling "properties" of this same
                // schema object does not name it. Under false, each such member is a problem at
                // its own path; under a schema, each is checked against that schema; true allows
                // them.
                const QJsonObject known = schema.value(QStringLiteral("properties")).toObject();
                const QJsonObject object = value.toObject();
                for (auto member = object.begin(); member != object.end(); ++member) {
                    if (known.contains(member.key()))
                        continue;
                    if (rule.isBool() && !rule.toBool())
                        problems << child(path, member.key()) + QStringLiteral(": not allowed");
                    else if (rule.isObject())
                        check(rule.toObject(), member.value(), child(path, member.key()), problems);
                }
            } else if (name == QLatin1String("items")) {
                const QJsonArray items = value.toArray();
                // The isArray test in the loop condition skips non-arrays. Each item's path ends
                // in its index, for example "/units/0".
                for (qsizetype i = 0; value.isArray() && i < items.size(); ++i)
                    check(rule.toObject(), items.at(i), child(path, QString::number(i)), problems);
            } else if (name == QLatin1String("minItems")) {
                // "minItems", "minimum", "minLength" and "pattern" each ignore values of other
                // JSON types, leaving those to "type".
                if (value.isArray() && value.toArray().size() < rule.toInt())
                    problems << path + QStringLiteral(": too few items");
            } else if (name == QLatin1String("minimum")) {
                // The minimum is inclusive: a value equal to it passes.
                if (value.isDouble() && value.toDouble() < rule.toDouble())
                    problems << path + QStringLiteral(": below the minimum");
            } else if (name == QLatin1String("minLength")) {
                // The length is QString's size, counted in UTF-16 code units, so "é" is 1 and a
                // character outside the Basic Multilingual Plane is 2.
                if (value.isString() && value.toString().size() < rule.toInt())
                    problems << path + QStringLiteral(": too short");
            } else if (name == QLatin1String("pattern")) {
                // The pattern is unanchored, so a match anywhere in the string is enough;
                // constraining the whole string needs "^" and "$" in the schema.
                if (value.isString()
                    && !QRegularExpression(rule.toString()).match(value.toString()).hasMatch())
                    problems << path + QStringLiteral(": does not match ") + rule.toString();
            } else {
                // Every keyword not handled above lands here, including common ones such as
                // maxItems or format, so the schema can only use keywords this class checks.
                problems << path + QStringLiteral(": the schema uses '") + name
                                + QStringLiteral("', which this validator does not know");
            }
        }
    }

    // The whole schema, kept after construction because resolve() needs its $defs during every
    // validation.
    QJsonObject m_root;
};

} // namespace drova::test
