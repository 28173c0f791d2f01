#include "core/theme/tonal_palette.h"

#include "core/theme/hct.h"

namespace tarnwick::theme {

QRgb TonalPalette::tone(double tone) const
{
    return solveHct(m_hue, m_chroma, tone);
}

} // namespace tarnwick::theme
