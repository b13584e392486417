/*
 * Turns HLSL into GLSL 3.30: glslang compiles the text to SPIR-V, and SPIRV-Cross writes that out
 * as GLSL. In between, CompileHLSL gives uniforms, vertex inputs, varyings and textures
 * predictable names, and returns the uniform prefix and the texture and sampler pairs for looking
 * them up in GL. The ShaderProcessor supplies the vertex input layout and the positions of the
 * sampler blocks. BlankSamplerBlocks erases those blocks as a separate step that CompileHLSL does
 * not run itself; the positions hold only for the text the processor read.
 */
#include "graphics/gl/hlsl_compiler.h"

#include <memory>
#include <mutex>
#include <vector>

// A define affects only headers included after it, so it has to stay above the glslang ones.
#define ENABLE_HLSL 1
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross_c.h>

namespace {

// HLSL as our files write it; lower-case texture2D is not HLSL that glslang accepts, and C
// matrices are row-major.
constexpr const char* kPreamble = "#define texture2D Texture2D\n#pragma pack_matrix(row_major)\n";

// glslang's process-wide state must exist before the first TShader. With call_once, threads that
// compile for the first time together wait until one of them has set it up.
void InitGlslang() {
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// The context owns what SPIRV-Cross hands out, such as the compiler, the resource lists and the
// strings. Destroying it frees them together, so the early returns in CompileHLSL need no other
// cleanup.
struct ContextDeleter {
    void operator()(spvc_context_s* c) const { spvc_context_destroy(c); }
};
using ContextPtr = std::unique_ptr<spvc_context_s, ContextDeleter>;

// Used to compare semantics, which HLSL treats without regard to case. Only a to z change,
// whatever the locale.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

// A parse or link failure puts glslang's log into errors. An empty module also counts as failure
// but adds no text.
bool ToSpirv(const std::string& text, const char* fileName, bool bPixel,
             std::vector<unsigned>& spirv, std::string& errors) {
    InitGlslang();
    const EShLanguage stage = bPixel ? EShLangFragment : EShLangVertex;
    glslang::TShader shader(stage);
    // glslang keeps these pointers and does not copy the text, so the arrays must live until parse
    // has run.
    const char* strings[] = {text.c_str()};
    const int lengths[] = {int(text.size())};
    const char* names[] = {fileName ? fileName : ""};
    shader.setStringsWithLengthsAndNames(strings, lengths, names, 1);
    shader.setPreamble(kPreamble);
    shader.setEntryPoint("main");
    // Under Vulkan rules textures and samplers stay separate objects, as in HLSL; CompileHLSL
    // joins them later.
    shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    // Records the HLSL semantics in the SPIR-V as decorations. CompileHLSL reads them back to find
    // the slot of each vertex input.
    shader.setEnvTargetHlslFunctionality1();
    shader.setAutoMapBindings(true);
    shader.setAutoMapLocations(true);
    const auto messages =
        EShMessages(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl | EShMsgHlslLegalization);
    if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
        errors = shader.getInfoLog();
        return false;
    }
    // Declared after shader so that it is destroyed first; glslang requires a shader to outlive
    // the program it was added to.
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages)) {
        errors = program.getInfoLog();
        return false;
    }
    glslang::SpvOptions options;
    options.disableOptimizer = true;
    glslang::GlslangToSpv(*program.getIntermediate(stage), spirv, &options);
    return !spirv.empty();
}

} // namespace

// Blocks become spaces and line breaks stay, so lines and columns in compiler messages still fit
// the source. The end is exclusive: "a{b}c" with a block from 1 to 4 becomes "a", three spaces and
// "c". Ranges past the end of the text are clipped.
std::string BlankSamplerBlocks(const std::string& text, const ShaderProcessor& processor) {
    std::string out = text;
    for (const auto& [begin, end] : processor.samplerBlocks)
        for (size_t i = begin; i < end && i < out.size(); ++i)
            if (out[i] != '\n')
                out[i] = ' ';
    return out;
}

// Use out only after a true result; a late failure leaves it partly filled.
bool CompileHLSL(const std::string& text, const char* fileName, bool bPixel,
                 const ShaderProcessor& processor, CompiledShader& out, std::string& errors) {
    std::vector<unsigned> spirv;
    if (!ToSpirv(text, fileName, bPixel, spirv, errors))
        return false;

    spvc_context raw = nullptr;
    if (spvc_context_create(&raw) != SPVC_SUCCESS) {
        errors = "could not create the SPIR-V cross-compiler";
        return false;
    }
    ContextPtr context(raw);
    // The callback appends, so several messages can gather in errors, which must outlive the
    // context.
    spvc_context_set_error_callback(
        raw, [](void* user, const char* error) { *static_cast<std::string*>(user) += error; },
        &errors);

    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    // Taking ownership moves the parsed module into the compiler; ir must not be used after this.
    if (spvc_context_parse_spirv(raw, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(raw, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                     &compiler) != SPVC_SUCCESS)
        return false;

    spvc_compiler_options options = nullptr;
    spvc_compiler_create_compiler_options(compiler, &options);
    spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    // Yields a plain struct uniform instead of a uniform block, so its members can be set one by
    // one by name.
    spvc_compiler_options_set_bool(
        options, SPVC_COMPILER_OPTION_GLSL_EMIT_UNIFORM_BUFFER_AS_PLAIN_UNIFORMS, SPVC_TRUE);
    spvc_compiler_install_compiler_options(compiler, options);

    spvc_resources resources = nullptr;
    spvc_compiler_create_shader_resources(compiler, &resources);
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;

    // The stage goes into the names to keep the two stages' uniforms apart in one linked program.
    // A member World is reached as _VS.World in a vertex shader and as _PS.World in a pixel
    // shader.
    const char* stageName = bPixel ? "_PS" : "_VS";
    out.uniformPrefix = std::string(stageName) + ".";
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list,
                                              &count);
    for (size_t i = 0; i < count; ++i) {
        spvc_compiler_set_name(compiler, list[i].id, stageName);
        spvc_compiler_set_name(compiler, list[i].base_type_id,
                               (std::string(stageName) + "Global").c_str());
    }

    if (!bPixel) {
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list,
                                                  &count);
        for (size_t i = 0; i < count; ++i) {
            const unsigned location =
                spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationLocation);
            const char* semantic = spvc_compiler_get_decoration_string(
                compiler, list[i].id, SpvDecorationHlslSemanticGOOGLE);
            const std::string upper = Upper(semantic ? semantic : "");
            const ShaderInputElement* match = nullptr;
            for (const auto& e : processor.generatedLayout) {
                std::string name = Upper(e.semanticName);
                // Index 0 may be written or left out: NORMAL and NORMAL0 both match NORMAL with
                // index 0, while TEXCOORD1 matches only TEXCOORD with index 1.
                if (upper == name + std::to_string(e.semanticIndex) ||
                    (e.semanticIndex == 0 && upper == name)) {
                    match = &e;
                    break;
                }
            }
            // With no semantic match, the location serves as an index into the layout. Past its
            // end, the location itself becomes the slot.
            if (!match && location < processor.generatedLayout.size())
                match = &processor.generatedLayout[location];
            const unsigned slot = match ? match->inputSlot : location;
            spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationLocation, slot);
            spvc_compiler_set_name(compiler, list[i].id,
                                   ("tidra_attr" + std::to_string(slot)).c_str());
        }
    }
    // Varyings meet by location, whatever each stage called them.
    const spvc_resource_type varyings =
        bPixel ? SPVC_RESOURCE_TYPE_STAGE_INPUT : SPVC_RESOURCE_TYPE_STAGE_OUTPUT;
    // GLSL 3.30 links varyings by name, so both stages derive the name from the location: a vertex
    // output and a pixel input at location 2 both become tidra_var2.
    spvc_resources_get_resource_list_for_type(resources, varyings, &list, &count);
    for (size_t i = 0; i < count; ++i) {
        const unsigned location =
            spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationLocation);
        spvc_compiler_set_name(compiler, list[i].id,
                               ("tidra_var" + std::to_string(location)).c_str());
    }

    spvc_variable_id dummy = 0;
    // GLSL 3.30 has no separate textures and samplers, so each pair used together becomes one
    // combined sampler. A texture fetched without a sampler is paired with the dummy, which must
    // therefore exist before the pairs are built.
    spvc_compiler_build_dummy_sampler_for_combined_images(compiler, &dummy);
    spvc_compiler_build_combined_image_samplers(compiler);
    const spvc_combined_image_sampler* combined = nullptr;
    size_t numCombined = 0;
    spvc_compiler_get_combined_image_samplers(compiler, &combined, &numCombined);
    out.combinedSamplers.clear();
    for (size_t i = 0; i < numCombined; ++i) {
        CompiledShader::CombinedSampler cs;
        const char* tex = spvc_compiler_get_name(compiler, combined[i].image_id);
        cs.textureName = tex ? tex : "";
        // An empty samplerName thus marks a texture that is read without a sampler.
        if (combined[i].sampler_id != dummy) {
            const char* smp = spvc_compiler_get_name(compiler, combined[i].sampler_id);
            cs.samplerName = smp ? smp : "";
        }
        // The first pair keeps the texture's own name, later ones add the sampler's: diffuse used
        // with s1 and then s2 gives diffuse and diffuse_s2.
        bool textureSeen = false;
        for (const auto& other : out.combinedSamplers)
            textureSeen |= other.textureName == cs.textureName;
        cs.name = textureSeen ? cs.textureName + "_" + cs.samplerName : cs.textureName;
        spvc_compiler_set_name(compiler, combined[i].combined_id, cs.name.c_str());
        out.combinedSamplers.push_back(cs);
    }

    const char* source = nullptr;
    if (spvc_compiler_compile(compiler, &source) != SPVC_SUCCESS || !source)
        return false;
    // The string belongs to the context, so it is copied before the context is destroyed on
    // return.
    out.glsl = source;
    return true;
}
