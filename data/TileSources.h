// Which pixels an image's tiles draw follows what has arrived: the thumbnail while the full
// frame is on its way, the full frame once it is there.
#pragma once

class CDcvImage;

// Every tile of the image whose pixels to show have changed since it laid out (the full frame
// has arrived whole, a thumbnail's bytes are all there) takes the new ones and draws them.
void UpdateTileSources(CDcvImage* image);
