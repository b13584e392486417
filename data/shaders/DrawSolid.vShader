// Untextured lines and shapes (selection boxes).

uniform float4x4 ViewProj;

struct VertInOut {
    float4 pos : SV_Position;
};

VertInOut main(VertInOut vert_in)
{
    VertInOut vert_out;
    vert_out.pos = mul(ViewProj, float4(vert_in.pos.xyz, 1.0));
    return vert_out;
}
