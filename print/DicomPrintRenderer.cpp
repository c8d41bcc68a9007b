#include "print/DicomPrintRenderer.h"

bool DicomPrintErrorShown = false;

namespace
{

DicomPageRenderer& Renderer()
{
    static DicomPageRenderer renderer;
    return renderer;
}

} // namespace

int RenderDicomPrintPage(
    const std::string& arguments, CDicomPrintItemList& page, CDicomPrintFolders& folders)
{
    return Renderer() ? Renderer()(arguments, page, folders) : 0;
}

void SetDicomPageRenderer(DicomPageRenderer renderer)
{
    Renderer() = std::move(renderer);
}
