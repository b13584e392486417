// Textured sprites: positions in pixels through ViewProj, one texture-coordinate set.

uniform float4x4 ViewProj;

struct VertInOut {
    float4 pos : SV_Position;
    float2 texCoord : TEXCOORD0;
};

VertInOut main(VertInOut vert_in)
{
    VertInOut vert_out;
    vert_out.pos = mul(ViewProj, float4(vert_in.pos.xyz, 1.0));
    vert_out.texCoord = vert_in.texCoord;
    return vert_out;
}
