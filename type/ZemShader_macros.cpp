// Image and size macros in shader sources, rewritten just before each stage is compiled.

#include "type/ZemShader.h"

#include "platform/ZemHeap.h"
#include "type/ZemShader_internal.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// Messages go to the caller's issue list when there is one, otherwise to the log. The log call
// passes the message as an argument of "%s", so a percent sign taken from shader text is not read
// as a format.
void report(ZemShaderIssues *issues, ZemShaderFile_Stage stage, const std::string &message)
{
    if (issues)
        ZemShaderIssues_addIssue(issues, stage, ZemShaderIssues_NoLine, message.c_str());
    else
        ZemUserLog("%s", message.c_str());
}

bool isIdentifierCharacter(char c)
{
    // The cast matters because isalnum is undefined for negative values, which a plain char holds
    // for non-ASCII bytes in a source.
    return isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The image uniform named `name` with a non-null image, or null.
ZemShaderUniform *imageUniform(ZemShader shader, const std::string &name)
{
    // The type is compared before value.image is read, so the image member is looked at only for
    // uniforms that hold an image.
    for (unsigned i = 0; i < shader->uniformsCount; ++i) {
        ZemShaderUniform &u = shader->uniforms[i];
        if (strcmp(u.type, "ZemImage") == 0 && u.value.image && name == u.name)
            return &u;
    }
    return nullptr;
}

using TargetMap = std::map<std::string, unsigned int>;

// Rewrites each call in place. With a 2D image, "IMG_PIXEL(tex, p)" becomes
// "VVSAMPLER_2DBYPIXEL(tex, _tex_imgRect, _tex_imgSize, _tex_flip, p)". The image's current
// texture target picks the replacement, and `map` collects the names for the declaration pass in
// ZemShader_replaceImageMacros.
void replaceImageMacro(ZemShader shader, std::string &source, TargetMap &map, const char *macro, bool isThisMacro,
                       const char *replacement2D, const char *replacementRect, ZemShaderFile_Stage stage,
                       ZemShaderIssues *issues)
{
    const size_t macroLength = strlen(macro);
    size_t position = 0;
    while ((position = source.find(macro, position)) != std::string::npos) {
        // A longer identifier that merely contains the macro name is not a call of it.
        size_t after = position + macroLength;
        if ((position > 0 && isIdentifierCharacter(source[position - 1])) ||
            (after < source.size() && isIdentifierCharacter(source[after]))) {
            position = after;
            continue;
        }
        size_t open = after;
        while (open < source.size() && isspace(static_cast<unsigned char>(source[open])))
            ++open;
        if (open >= source.size() || source[open] != '(') {
            report(issues, stage, std::string("Syntax error in ") + macro + ": expected '('.");
            position = after;
            continue;
        }
        // The "this pixel" macros take only an image, so the name ends at ')'; the others have a
        // coordinate after it, so the name ends at ','.
        char terminator = isThisMacro ? ')' : ',';
        size_t close = source.find(terminator, open + 1);
        if (close == std::string::npos) {
            report(issues, stage, std::string("Syntax error in ") + macro + ": expected '" + terminator + "'.");
            return;  // nothing after this call can be a complete call either
        }
        std::string name = source.substr(open + 1, close - open - 1);
        std::string inserted =
            isThisMacro ? ", isf_FragNormCoord" : ", _" + name + "_imgRect, _" + name + "_imgSize, _" + name + "_flip";
        // Inserting at `close` has to come before the macro name is replaced: the replacement has
        // another length, which would leave `close` pointing at the wrong character.
        source.insert(close, inserted);

        unsigned int target = 0;
        const char *replacement = replacement2D;
        if (ZemShaderUniform *u = imageUniform(shader, name)) {
            target = unsigned(u->value.image->glTextureTarget);
            if (target == GL_TEXTURE_RECTANGLE_ARB)
                replacement = replacementRect;
            // The rewritten source now depends on this target, so the uniform records which one it
            // was built for.
            u->compiledTextureTarget = target;
        }
        source.replace(position, macroLength, replacement);
        // A name that matches no image uniform is stored with target 0 and is treated as 2D.
        // emplace keeps the first entry when an image is used several times.
        map.emplace(name, target);
        // Only the new function name is skipped, not the arguments, so a macro call nested in the
        // coordinate is still found.
        position += strlen(replacement);
    }
}

// Replaces the whole call by a uniform name: "IMG_SIZE(tex)" becomes "_tex_imgSize". The
// parenthesis must follow the macro name directly, since it is part of the searched text.
void replaceSizeMacro(std::string &source, const char *macro, const char *suffix)
{
    std::string call = std::string(macro) + "(";
    size_t position = 0;
    while ((position = source.find(call, position)) != std::string::npos) {
        if (position > 0 && isIdentifierCharacter(source[position - 1])) {
            position += call.size();
            continue;
        }
        size_t close = source.find(')', position + call.size());
        if (close == std::string::npos)
            return;
        std::string name = source.substr(position + call.size(), close - position - call.size());
        std::string replacement = "_" + name + "_" + suffix;
        source.replace(position, close + 1 - position, replacement);
    }
}

}  // namespace

extern "C" void ZemShader_replaceImageMacros(ZemShader shader, char **sourceText, ZemShaderFile_Stage stage,
                                             ZemShaderIssues *issues)
{
    if (!shader || !sourceText || !*sourceText)
        return;
    std::string source = *sourceText;
    // Shared by the four image passes, so an image used through several macros is declared once.
    TargetMap map;
    replaceImageMacro(shader, source, map, "IMG_PIXEL", false, "VVSAMPLER_2DBYPIXEL", "VVSAMPLER_2DRECTBYPIXEL", stage,
                      issues);
    replaceImageMacro(shader, source, map, "IMG_NORM_PIXEL", false, "VVSAMPLER_2DBYNORM", "VVSAMPLER_2DRECTBYNORM",
                      stage, issues);
    replaceImageMacro(shader, source, map, "IMG_THIS_PIXEL", true, "texture2D", "texture2DRect", stage, issues);
    replaceImageMacro(shader, source, map, "IMG_THIS_NORM_PIXEL", true, "texture2D", "texture2DRect", stage, issues);
    replaceSizeMacro(source, "IMG_SIZE", "imgSize");
    replaceSizeMacro(source, "LIST_LENGTH", "length");

    // Turns the placeholder comment of each used image into a real declaration: "//uniform
    // ZemImage tex;" becomes "uniform sampler2D tex;", the semicolon being left from the comment.
    // Images named only in IMG_SIZE are not in the map and keep their comment.
    for (const auto &[name, target] : map) {
        std::string comment = "//uniform ZemImage " + name;
        size_t found = std::string::npos;
        for (size_t at = source.find(comment); at != std::string::npos; at = source.find(comment, at + 1)) {
            size_t end = at + comment.size();
            // "tex" must not match the comment of "tex2".
            if (end >= source.size() || !isIdentifierCharacter(source[end])) {
                found = at;
                break;
            }
        }
        if (found == std::string::npos) {
            char message[512];
            snprintf(message, sizeof message, "Unknown image \"%s\".", name.c_str());
            report(issues, stage, message);
            continue;
        }
        // The sampler type comes from the same target that chose the lookup function, so the two
        // agree.
        std::string declaration =
            std::string("uniform ") + (target == GL_TEXTURE_RECTANGLE_ARB ? "sampler2DRect" : "sampler2D") + " " + name;
        source.replace(found, comment.size(), declaration);
    }

    // The copy is made before the old text is released, so when memory runs out the caller keeps
    // its unmodified source.
    char *rewritten = strdup(source.c_str());
    if (!rewritten)
        return;
    // The caller's text must come from malloc or strdup, and pointers to it are invalid
    // afterwards.
    free(*sourceText);
    *sourceText = rewritten;
}
